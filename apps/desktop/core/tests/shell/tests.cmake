# The window shell's tests. shell_tests needs no display: the GTK-free parts, and the real
# executable started where no display can be opened.
add_executable(shell_tests
  support/test_env.cpp
  shell/app_context_test.cpp
  shell/assets_test.cpp
  shell/bridge_protocol_test.cpp
  shell/event_flow_test.cpp
  shell/startup_exit_test.cpp
  shell/startup_failure_test.cpp
  shell/url_policy_test.cpp
)
target_link_libraries(shell_tests PRIVATE velune_embedded_assets GTest::gtest GTest::gtest_main)
target_include_directories(shell_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(shell_tests PRIVATE
  VELUNE_DESK_EXE="$<TARGET_FILE:velune-desk>"
  VELUNE_DESK_INVOKE="$<TARGET_FILE:desk-invoke>")
add_dependencies(shell_tests velune-desk desk-invoke)
velune_desk_target_options(shell_tests)
gtest_discover_tests(shell_tests PROPERTIES TIMEOUT 60 LABELS shell DISCOVERY_TIMEOUT 60)
