# Shared support for the mail tests: where the test servers are, Maildir
# helpers, and a scripted loopback peer for faults real servers do not make.
add_library(pp_net_testsupport STATIC
  ${CMAKE_CURRENT_LIST_DIR}/testsupport/src/MailEnv.cpp
  ${CMAKE_CURRENT_LIST_DIR}/testsupport/src/Maildir.cpp
  ${CMAKE_CURRENT_LIST_DIR}/testsupport/src/ScriptedPeer.cpp
)
target_include_directories(pp_net_testsupport PUBLIC ${CMAKE_CURRENT_LIST_DIR}/testsupport/include)
target_link_libraries(pp_net_testsupport PUBLIC GTest::gtest Threads::Threads PRIVATE pp_options)
