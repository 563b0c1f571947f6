# Shared support for the mail tests: where the test servers are, Maildir
# helpers, and a scripted loopback peer for faults real servers do not make.
if(NOT PP_BUILD_TESTS)
  return()
endif()
add_library(pp_net_testsupport STATIC
  ${CMAKE_CURRENT_LIST_DIR}/testsupport/src/mail_env.cpp
  ${CMAKE_CURRENT_LIST_DIR}/testsupport/src/maildir.cpp
  ${CMAKE_CURRENT_LIST_DIR}/testsupport/src/scripted_peer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/testsupport/src/tampering_relay.cpp
)
target_include_directories(pp_net_testsupport PUBLIC ${CMAKE_CURRENT_LIST_DIR}/testsupport/include)
target_link_libraries(pp_net_testsupport PUBLIC GTest::gtest Threads::Threads PRIVATE pp_options)

# Smoke tests of the test mail servers and of the support above. Without the
# servers they skip, unless PP_MAIL_REQUIRED=1 (set by the servers' env.sh).
pp_add_gtest(net_mailservers_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/mailservers_test.cpp
  LIBS pp_net_testsupport
  LABELS mail)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME mailservers_python_smoke
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/tests/mailservers_test.py)
set_tests_properties(mailservers_python_smoke PROPERTIES LABELS mail SKIP_RETURN_CODE 77 TIMEOUT 120)
