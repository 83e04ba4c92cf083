# list(APPEND VELUNE_TEST_SOURCES assistant/....cpp)
