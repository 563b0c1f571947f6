# The receive side: what a receipt makes of a mail, the receive window with
# its POP3 buttons and the receipt its step timer runs.
target_sources(pp_mailplay PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/receive_mail.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/receive_window.cpp)

# The mails the receive tests build, for the tests of the layers above too.
add_library(pp_mailplay_testmails INTERFACE)
target_include_directories(pp_mailplay_testmails INTERFACE ${CMAKE_CURRENT_LIST_DIR}/tests)
target_link_libraries(pp_mailplay_testmails INTERFACE pp_net)

pp_add_gtest(mailplay_receive_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/receive_mail_test.cpp
  LIBS pp_mailplay pp_mailplay_testmails)
pp_add_gtest(mailplay_receive_mail_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/receive_window_test.cpp
  LIBS pp_mailplay pp_net_testsupport pp_mailplay_testmails
  LABELS mail)

if(PP_BUILD_BENCH)
  add_executable(receive_bench ${CMAKE_CURRENT_LIST_DIR}/bench/receive_bench.cpp)
  target_link_libraries(receive_bench PRIVATE pp_mailplay pp_mailplay_testmails benchmark::benchmark pp_options)
endif()

# libFuzzer target over what a receipt makes of a mail: clang only, built on
# request (scripts/fuzz.sh), with the layer instrumented so the fuzzer sees
# its branches.
if(PP_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  target_compile_options(pp_mailplay PRIVATE -fsanitize=fuzzer-no-link,address,undefined
    -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_executable(receive_fuzz ${CMAKE_CURRENT_LIST_DIR}/fuzz/receive_fuzz.cpp)
  target_link_libraries(receive_fuzz PRIVATE pp_options pp_mailplay)
  target_compile_options(receive_fuzz PRIVATE -Wno-unknown-warning-option -fsanitize=fuzzer,address,undefined
    -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(receive_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
endif()
