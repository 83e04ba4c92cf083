list(APPEND VELUNE_TEST_SOURCES
  reliability/durable_files_test.cpp
  reliability/child_faults_test.cpp
  reliability/network_faults_test.cpp
  reliability/hostile_input_test.cpp
)
