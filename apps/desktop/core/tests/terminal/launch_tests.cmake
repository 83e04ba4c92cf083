# Workspace and Ghostty tests: list(APPEND VELUNE_TEST_SOURCES terminal/....cpp)
