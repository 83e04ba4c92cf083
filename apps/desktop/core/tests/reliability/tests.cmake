list(APPEND VELUNE_TEST_SOURCES reliability/durable_files_test.cpp)
