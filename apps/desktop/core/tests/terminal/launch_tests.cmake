list(APPEND VELUNE_TEST_SOURCES
  terminal/ghostty_test.cpp
  terminal/ghostty_posix_test.cpp
)
