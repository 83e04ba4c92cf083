# list(APPEND VELUNE_TEST_SOURCES common/....cpp)
