# The reply fuzzers of both mail clients (bytes from a server -> client
# events) and the test that replays their corpus and every crash they found.
set(pp_reply_fuzz_dir ${CMAKE_CURRENT_LIST_DIR}/fuzz)

pp_add_gtest(net_fuzz_replay_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/fuzz_replay_test.cpp
          ${pp_reply_fuzz_dir}/Pop3Prot_fuzz.cpp
          ${pp_reply_fuzz_dir}/SmtpProt_fuzz.cpp
  LIBS pp_net)
target_compile_definitions(net_fuzz_replay_tests PRIVATE PP_FUZZ_REPLAY
  PP_REPLY_FUZZ_DIR="${pp_reply_fuzz_dir}")
