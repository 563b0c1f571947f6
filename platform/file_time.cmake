# Write times and identity of files (game file polling).
target_sources(pp_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/file_time.cpp)
