list(APPEND VELUNE_TEST_SOURCES
  terminal/workspace_test.cpp
  terminal/ghostty_test.cpp
)
