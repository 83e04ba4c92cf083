list(APPEND VELUNE_TEST_SOURCES
  common/json_file_test.cpp
  common/json_file_posix_test.cpp
  common/error_kinds_test.cpp
  common/text_test.cpp
)
