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

# libFuzzer targets: clang only, built on request (scripts/fuzz.sh).
if(PP_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  foreach(kind pop3 smtp)
    if(kind STREQUAL "pop3")
      set(srcs ${pp_reply_fuzz_dir}/Pop3Prot_fuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/src/Pop3Prot.cpp
               ${CMAKE_CURRENT_LIST_DIR}/src/pop3_parse.cpp)
    else()
      set(srcs ${pp_reply_fuzz_dir}/SmtpProt_fuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/src/SmtpProt.cpp
               ${CMAKE_CURRENT_LIST_DIR}/src/smtp_wire.cpp ${CMAKE_CURRENT_LIST_DIR}/src/smtp_compose.cpp
               ${CMAKE_CURRENT_LIST_DIR}/src/Base64.cpp)
    endif()
    add_executable(${kind}_fuzz ${srcs}
      ${CMAKE_CURRENT_LIST_DIR}/src/WSocket.cpp ${CMAKE_CURRENT_LIST_DIR}/src/wsocket_errors.cpp
      ${CMAKE_CURRENT_LIST_DIR}/src/wsocket_resolve.cpp ${CMAKE_CURRENT_LIST_DIR}/src/Md5.cpp
      ${CMAKE_CURRENT_LIST_DIR}/src/line_assembler.cpp ${CMAKE_CURRENT_LIST_DIR}/src/mail_client_core.cpp)
    target_include_directories(${kind}_fuzz PRIVATE ${CMAKE_CURRENT_LIST_DIR}/include)
    target_link_libraries(${kind}_fuzz PRIVATE pp_options pp_platform OpenSSL::Crypto Threads::Threads)
    target_compile_options(${kind}_fuzz PRIVATE -Wno-unknown-warning-option -fsanitize=fuzzer,address,undefined
      -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(${kind}_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  endforeach()
endif()
