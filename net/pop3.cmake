# POP3 client.
target_sources(pp_net PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/Pop3Prot.cpp ${CMAKE_CURRENT_LIST_DIR}/src/pop3_parse.cpp)

pp_add_gtest(net_pop3_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/Pop3Prot_test.cpp
  LIBS pp_net pp_net_testsupport)
pp_add_gtest(net_pop3_mail_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/Pop3Prot_mail_test.cpp
  LIBS pp_net pp_net_testsupport
  LABELS mail)
