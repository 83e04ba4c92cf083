# Embedded session tests
list(APPEND VELUNE_TEST_SOURCES
  terminal/terminal_session_test.cpp
  terminal/terminal_session_node_test.cpp
  terminal/terminal_state_test.cpp
  terminal/terminal_state_posix_test.cpp
  terminal/terminal_device_posix_test.cpp
  terminal/terminal_input_posix_test.cpp
  support/terminal_events.cpp
  support/desk_session.cpp
)
list(APPEND VELUNE_SLOW_TESTS TerminalStateTest.CloseDuringAStartLeavesNoChildBehind)
