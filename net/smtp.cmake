# SMTP client with the mail composition, and base64.
target_sources(pp_net PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/base64.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/SmtpProt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/smtp_wire.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/smtp_compose.cpp
)

pp_add_gtest(net_base64_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/base64_test.cpp
  LIBS pp_net)
pp_add_gtest(net_smtp_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/smtp_wire_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/SmtpProt_peer_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/hostile_smtp_test.cpp
  LIBS pp_net pp_net_testsupport)
pp_add_gtest(net_smtp_mail_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/SmtpProt_postfix_test.cpp
  LIBS pp_net pp_net_testsupport
  LABELS mail)

if(PP_BUILD_BENCH)
  add_executable(smtp_bench ${CMAKE_CURRENT_LIST_DIR}/bench/smtp_bench.cpp)
  target_link_libraries(smtp_bench PRIVATE pp_options pp_net pp_net_testsupport benchmark::benchmark)
endif()
