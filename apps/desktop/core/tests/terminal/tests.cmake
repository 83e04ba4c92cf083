include(terminal/launch_tests.cmake)
include(terminal/session_tests.cmake)
