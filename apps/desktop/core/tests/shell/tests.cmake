# The window shell's tests. shell_tests needs no display: the GTK-free parts, and the real
# executable started where no display can be opened.
add_executable(shell_tests
  support/test_env.cpp
  support/test_env_posix.cpp
  support/wait.cpp
  support/files.cpp
  shell/bridge/app_context_test.cpp
  shell/bridge/asset_serving_test.cpp
  shell/bridge/assets_test.cpp
  shell/bridge/bridge_protocol_test.cpp
  shell/bridge/environment_test.cpp
  shell/bridge/event_flow_test.cpp
  shell/glib/answer_queue_test.cpp
  shell/glib/main_loop_test.cpp
  shell/gtk/render_policy_test.cpp
  shell/gtk/startup_exit_test.cpp
  shell/bridge/startup_failure_test.cpp
  shell/bridge/url_policy_test.cpp
)
target_link_libraries(shell_tests PRIVATE velune_embedded_assets velune_shell_bridge velune_shell_glib
                                          velune_web_view_settings GTest::gtest GTest::gtest_main)
target_include_directories(shell_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(shell_tests PRIVATE
  VELUNE_DESK_EXE="$<TARGET_FILE:velune-desk>"
  VELUNE_DESK_INVOKE="$<TARGET_FILE:desk-invoke>")
add_dependencies(shell_tests velune-desk desk-invoke)
velune_desk_target_options(shell_tests)
gtest_discover_tests(shell_tests PROPERTIES TIMEOUT 60 LABELS shell DISCOVERY_TIMEOUT 60)

# The end-to-end tests' stand-in for the window manager and the user's keys (x11_window.c).
pkg_check_modules(X11_TEST IMPORTED_TARGET x11 xtst)
if(X11_TEST_FOUND)
  add_executable(x11-window ${CMAKE_SOURCE_DIR}/apps/desktop/e2e/support/x11_window.c)
  target_link_libraries(x11-window PRIVATE PkgConfig::X11_TEST)
  set_target_properties(x11-window PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/e2e)
endif()

# The desktop entry and the AppStream metainfo as the desktop's own tools judge them.
find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
find_program(APPSTREAMCLI appstreamcli)
if(DESKTOP_FILE_VALIDATE)
  add_test(NAME packaging.desktop_entry_is_valid
           COMMAND ${DESKTOP_FILE_VALIDATE} ${CMAKE_SOURCE_DIR}/apps/desktop/core/packaging/com.velune.desk.desktop)
  set_tests_properties(packaging.desktop_entry_is_valid PROPERTIES LABELS packaging TIMEOUT 60)
endif()
if(APPSTREAMCLI)
  add_test(NAME packaging.metainfo_is_valid
           COMMAND ${APPSTREAMCLI} validate --no-net --pedantic
                   ${CMAKE_BINARY_DIR}/apps/desktop/core/packaging/com.velune.desk.metainfo.xml)
  set_tests_properties(packaging.metainfo_is_valid PROPERTIES LABELS packaging TIMEOUT 60)
endif()
