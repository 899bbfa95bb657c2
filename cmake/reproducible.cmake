# What the build makes does not depend on where it runs: debug information
# and __FILE__ name files relative to the source and build trees, so two
# builds of the same sources in different directories give the same bytes.
# rpm's debug packages need the real paths instead: its debugedit rewrites
# them to /usr/src/debug/... and collects the sources they name, which it
# cannot find from a relative path. The spec turns the mapping off there.
option(PELLWICK_MAP_BUILD_PATHS "Name source and build files relative to their trees" ON)
if(PELLWICK_MAP_BUILD_PATHS AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
                      -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
endif()
