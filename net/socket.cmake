# The asynchronous TCP client socket under the mail clients.
target_sources(pp_net PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/WSocket.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/wsocket_errors.cpp ${CMAKE_CURRENT_LIST_DIR}/src/wsocket_resolve.cpp)
find_package(Threads REQUIRED)
target_link_libraries(pp_net PRIVATE Threads::Threads)
pp_add_gtest(net_wsocket_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/WSocket_test.cpp LIBS pp_net)
# Both mail clients against servers that flood or fall silent.
pp_add_gtest(net_clients_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/clients_test.cpp LIBS pp_net pp_net_testsupport)
