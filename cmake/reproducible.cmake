# What the build makes does not depend on where it runs: debug information
# and __FILE__ name files relative to the source and build trees, so two
# builds of the same sources in different directories give the same bytes.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
                      -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
endif()
