pp_add_gtest(net_md5_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/md5_test.cpp LIBS pp_net)
