# The window's GTK-free parts on Windows: bridge protocol, URL routing, event flow, asset lookup
# and the start-up failure report, run under Wine like the core's tests.
add_executable(shell_tests_windows
  support/files.cpp
  shell/bridge/asset_types_windows_test.cpp
  shell/bridge/assets_test.cpp
  shell/bridge/bridge_protocol_test.cpp
  shell/bridge/event_flow_test.cpp
  shell/bridge/url_policy_test.cpp
  shell/startup_failure_windows_test.cpp
)
target_link_libraries(shell_tests_windows PRIVATE velune_shell_bridge gtest gtest_main)
target_include_directories(shell_tests_windows PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(shell_tests_windows PRIVATE
  VELUNE_TEST_FIXTURES_DIR="Z:${VELUNE_TEST_FIXTURES_DIR}")
# The start-up report's tests share the prefix's one log folder, and one of them removes it.
gtest_discover_tests(shell_tests_windows TEST_FILTER "WindowsStartup*"
                     PROPERTIES ${VELUNE_WINE_TEST_LIMIT} LABELS windows
                                RESOURCE_LOCK windows_startup_log DISCOVERY_TIMEOUT 120)
gtest_discover_tests(shell_tests_windows TEST_FILTER "-WindowsStartup*"
                     PROPERTIES ${VELUNE_WINE_TEST_LIMIT} LABELS windows DISCOVERY_TIMEOUT 120)
