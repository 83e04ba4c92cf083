# The platform layer's portable parts, and the Windows build's pure logic, which is compiled
# into these tests only (never into the Linux application).
list(APPEND VELUNE_TEST_SOURCES
  platform/seal_format_test.cpp
  platform/windows/pure_logic_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/../src/platform/windows/download_url.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/../src/platform/windows/redirect_target.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/../src/platform/windows/startup_failure_windows.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/../src/platform/windows/where_output.cpp
)
