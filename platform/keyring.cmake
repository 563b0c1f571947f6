# Passwords in the keyring, asked once per run where there is none.
target_sources(pp_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/keyring.cpp)
pp_add_gtest(keyring_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/keyring_test.cpp LIBS pp_platform)
