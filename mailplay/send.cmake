# The send side: the send window's model and the send flow of the main window.
target_sources(pp_mailplay PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/smtp_test_form.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/send_flow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/mail_account.cpp
)

pp_add_gtest(mailplay_send_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/send_window_test.cpp
  LIBS pp_mailplay pp_net_testsupport)
target_include_directories(mailplay_send_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../files/tests)
pp_add_gtest(mailplay_send_mail_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/send_mail_test.cpp
  LIBS pp_mailplay pp_net_testsupport
  LABELS mail)
target_include_directories(mailplay_send_mail_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../files/tests)
