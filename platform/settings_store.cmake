# Typed per-user settings (the main window's registry key).
target_sources(pp_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/settings_store.cpp)
pp_add_gtest(settings_store_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/settings_store_test.cpp
  LIBS pp_platform)
