# The fuzz targets, each built from fuzz/<target>.cpp, with the set of
# starting inputs make_seeds writes for it (<target>=<seed set>). Both the
# libFuzzer build (fuzz/CMakeLists.txt) and the replay of seeds and saved
# findings in the ordinary test build (tests/fuzz/) take them from here.
set(PELLWICK_FUZZ_TARGETS
    fuzz_json=json
    fuzz_panel_replies=panel_replies
    fuzz_configs_reader_reply=reader_replies
    fuzz_settings=settings
    fuzz_admin_decision=decisions
    fuzz_log_line=texts
    fuzz_command_line=command_lines
    fuzz_uid_map=uid_maps
    fuzz_utf8=texts
    fuzz_unicode=texts)

set(PELLWICK_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
set(PELLWICK_FUZZ_TARGET_NAMES "")
foreach(entry IN LISTS PELLWICK_FUZZ_TARGETS)
  string(REGEX REPLACE "=.*" "" name "${entry}")
  list(APPEND PELLWICK_FUZZ_TARGET_NAMES ${name})
endforeach()

# pellwick_fuzz_seeds(OUT_DIR): the target `fuzz_seeds`, which writes each
# target's starting inputs into OUT_DIR/<target>/ at build time.
function(pellwick_fuzz_seeds out_dir)
  add_executable(make_seeds ${PELLWICK_FUZZ_DIR}/make_seeds.cpp)
  target_include_directories(make_seeds PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(make_seeds PRIVATE pellwick_models)
  set(vectors ${PROJECT_SOURCE_DIR}/tests/support/json-vectors)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/seeds.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${out_dir}
    COMMAND make_seeds ${vectors} ${out_dir} ${PELLWICK_FUZZ_TARGETS}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS make_seeds ${vectors}/reader.jsonl ${vectors}/lookup.jsonl ${vectors}/admins.jsonl
            ${PELLWICK_FUZZ_DIR}/targets.cmake
    COMMENT "Writing fuzz seeds"
    VERBATIM)
  add_custom_target(fuzz_seeds DEPENDS ${stamp})
endfunction()
