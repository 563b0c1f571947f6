# The mail provider presets: the data file is built into the library.
set(pp_presets_file ${CMAKE_CURRENT_LIST_DIR}/data/mail-presets.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${pp_presets_file})
file(READ ${pp_presets_file} pp_presets_text)
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/mail_presets_data.cpp CONTENT
"// Generated from mailplay/data/mail-presets.txt.\n#include <string_view>\nnamespace pp::mailplay {\nextern const std::string_view kMailPresetsText;\nconst std::string_view kMailPresetsText = R\"pp_presets(@pp_presets_text@)pp_presets\";\n}\n" @ONLY)
target_sources(pp_mailplay PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/mail_presets.cpp
  ${CMAKE_CURRENT_BINARY_DIR}/mail_presets_data.cpp)
pp_add_gtest(mailplay_presets_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/mail_presets_test.cpp LIBS pp_mailplay)
