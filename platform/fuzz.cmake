# The settings-file parser's fuzz target and the test that replays its
# corpus and every input that ever made it fail.
set(pp_settings_fuzz_dir ${CMAKE_CURRENT_LIST_DIR}/fuzz)
pp_add_gtest(settings_fuzz_replay_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/settings_fuzz_replay_test.cpp ${pp_settings_fuzz_dir}/settings_fuzz.cpp
  LIBS pp_platform)
target_compile_definitions(settings_fuzz_replay_tests PRIVATE PP_FUZZ_REPLAY
  PP_SETTINGS_FUZZ_DIR="${pp_settings_fuzz_dir}")

# libFuzzer target: clang only, built on request (scripts/fuzz.sh). The
# layer's library is instrumented too, so the fuzzer sees its branches.
if(PP_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  target_compile_options(pp_platform PRIVATE -fsanitize=fuzzer-no-link,address,undefined
    -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_executable(settings_fuzz ${pp_settings_fuzz_dir}/settings_fuzz.cpp)
  target_link_libraries(settings_fuzz PRIVATE pp_options pp_platform)
  target_compile_options(settings_fuzz PRIVATE -Wno-unknown-warning-option -fsanitize=fuzzer,address,undefined
    -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(settings_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
endif()
