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
endif()
