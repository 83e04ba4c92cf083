# Embedded session tests
list(APPEND VELUNE_TEST_SOURCES
  terminal/terminal_session_test.cpp
  terminal/terminal_state_test.cpp
  support/terminal_events.cpp
)
list(APPEND VELUNE_SLOW_TESTS TerminalStateTest.CloseDuringAStartLeavesNoChildBehind)
