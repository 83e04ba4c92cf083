# The platform layer: its seams through their backends, its portable parts (the Windows
# backends' pure logic among them, tested on every system), and the tests of each system's own
# backends.
list(APPEND VELUNE_TEST_SOURCES platform/http_relay_test.cpp platform/windows/pure_logic_test.cpp)
if(WIN32)
  list(APPEND VELUNE_TEST_SOURCES
    platform/windows/data_protection_windows_test.cpp
    platform/windows/http_winhttp_test.cpp
  )
else()
  list(APPEND VELUNE_TEST_SOURCES
    platform/http_test.cpp
    platform/seal_format_test.cpp
  )
endif()
