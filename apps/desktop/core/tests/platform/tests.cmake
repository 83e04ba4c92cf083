# The platform seams through their Linux backends.
list(APPEND VELUNE_TEST_SOURCES
  platform/http_test.cpp
)
