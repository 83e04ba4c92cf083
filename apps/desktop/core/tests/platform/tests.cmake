# The platform layer: its seams through their backends, its portable parts, and the Windows
# build's pure logic. On Linux the pure logic is compiled into these tests only (never into the
# application); the Windows build has it in its platform library and adds the tests of its own
# backends.
list(APPEND VELUNE_TEST_SOURCES platform/windows/pure_logic_test.cpp)
if(WIN32)
  list(APPEND VELUNE_TEST_SOURCES
    platform/windows/data_protection_windows_test.cpp
    platform/windows/http_winhttp_test.cpp
  )
else()
  list(APPEND VELUNE_TEST_SOURCES
    platform/http_test.cpp
    platform/seal_format_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/../src/platform/windows/download_url.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/../src/platform/windows/redirect_target.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/../src/platform/windows/startup_failure_windows.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/../src/platform/windows/where_output.cpp
  )
endif()
