# The Unicode tables are generated at build time from the Unicode Character
# Database, so they follow the data the system ships rather than a copy.
set(PELLWICK_UNICODE_DATA_DIR "/usr/share/unicode" CACHE PATH
    "Directory holding UnicodeData.txt, SpecialCasing.txt and PropList.txt")

set(pellwick_unicode_inputs
    ${PELLWICK_UNICODE_DATA_DIR}/UnicodeData.txt
    ${PELLWICK_UNICODE_DATA_DIR}/SpecialCasing.txt
    ${PELLWICK_UNICODE_DATA_DIR}/PropList.txt)
foreach(input IN LISTS pellwick_unicode_inputs)
  if(NOT EXISTS ${input})
    message(FATAL_ERROR
      "Unicode Character Database file not found: ${input}\n"
      "Install the Debian package 'unicode-data' (apt-get install unicode-data), "
      "or point PELLWICK_UNICODE_DATA_DIR at a directory holding "
      "UnicodeData.txt, SpecialCasing.txt and PropList.txt.")
  endif()
endforeach()

add_executable(gen_unicode_tables ${PROJECT_SOURCE_DIR}/tools/gen_unicode_tables.cpp)
target_include_directories(gen_unicode_tables PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(gen_unicode_tables PRIVATE pellwick_warnings)

set(pellwick_unicode_tables ${CMAKE_CURRENT_BINARY_DIR}/unicode_tables.cpp)
add_custom_command(
  OUTPUT ${pellwick_unicode_tables}
  COMMAND gen_unicode_tables ${pellwick_unicode_inputs} ${pellwick_unicode_tables}
  DEPENDS gen_unicode_tables ${pellwick_unicode_inputs}
  COMMENT "Generating Unicode tables"
  VERBATIM)
target_sources(pellwick PRIVATE ${pellwick_unicode_tables})
