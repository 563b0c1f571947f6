# The program's own chime for an arrived move.
target_sources(pp_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/sound.cpp)
