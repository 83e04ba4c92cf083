# list(APPEND VELUNE_TEST_SOURCES velune/....cpp)
