# TLS over the socket's descriptor, with the certificate checks.
find_package(OpenSSL REQUIRED COMPONENTS SSL)
target_sources(pp_net PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/tls_session.cpp ${CMAKE_CURRENT_LIST_DIR}/src/mail_security.cpp)
target_link_libraries(pp_net PRIVATE OpenSSL::SSL)
pp_add_gtest(net_tls_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/tls_session_test.cpp
  LIBS pp_net pp_net_testsupport LABELS mail)
