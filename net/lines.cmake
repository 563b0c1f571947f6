# The reply-line assembler both mail clients use.
pp_add_gtest(net_line_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/line_assembler_test.cpp LIBS pp_net)
