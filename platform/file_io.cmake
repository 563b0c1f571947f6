# Whole-file reads and atomic writes (game files, settings).
target_sources(pp_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/file_io.cpp)
pp_add_gtest(file_io_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/file_io_test.cpp
  LIBS pp_platform)
