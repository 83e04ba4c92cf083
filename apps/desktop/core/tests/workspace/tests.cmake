list(APPEND VELUNE_TEST_SOURCES
  workspace/workspace_test.cpp
  workspace/workspace_posix_test.cpp
)
