# The Qt side of the platform layer: the event loop on Qt's loop and the real
# dialogs. Only with the window.
if(PP_BUILD_GUI)
  find_package(Qt6 REQUIRED COMPONENTS Widgets Test Multimedia DBus)
  add_library(pp_platform_qt
    ${CMAKE_CURRENT_LIST_DIR}/qt/src/qt_event_loop.cpp
    ${CMAKE_CURRENT_LIST_DIR}/qt/src/qt_dialogs.cpp)
  target_include_directories(pp_platform_qt PUBLIC ${CMAKE_CURRENT_LIST_DIR}/qt/include)
  target_link_libraries(pp_platform_qt PUBLIC pp_platform Qt6::Widgets PRIVATE Qt6::Multimedia Qt6::DBus pp_options)
  set_target_properties(pp_platform_qt PROPERTIES AUTOMOC OFF)

  pp_add_gtest(platform_qt_tests NO_MAIN
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/qt/tests/qt_platform_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/qt/tests/qt_test_main.cpp
    LIBS pp_platform_qt Qt6::Test)

  # The keyring: once with no session bus (every call unavailable) and once
  # against a real keyring daemon on a private session bus.
  find_package(Qt6Keychain REQUIRED)
  target_sources(pp_platform_qt PRIVATE ${CMAKE_CURRENT_LIST_DIR}/qt/src/qt_keyring.cpp)
  target_link_libraries(pp_platform_qt PRIVATE Qt6Keychain::Qt6Keychain)
  pp_add_gtest(platform_qt_keyring_tests NO_MAIN
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/qt/tests/qt_keyring_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/qt/tests/qt_test_main.cpp
    LIBS pp_platform_qt Qt6::Test)
  add_test(NAME platform_qt_keyring_real
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-keyring.sh $<TARGET_FILE:platform_qt_keyring_tests>)
  set_tests_properties(platform_qt_keyring_real PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 60
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()
