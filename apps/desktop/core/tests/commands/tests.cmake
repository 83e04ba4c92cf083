list(APPEND VELUNE_TEST_SOURCES commands/args_test.cpp)
