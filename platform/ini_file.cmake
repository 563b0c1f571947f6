# Private-profile INI files (the mail windows' settings).
target_sources(pp_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/ini_file.cpp)
pp_add_gtest(ini_file_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ini_file_test.cpp
  LIBS pp_platform pp_testing)
