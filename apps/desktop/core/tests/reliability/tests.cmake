list(APPEND VELUNE_TEST_SOURCES
  reliability/durable_files_test.cpp
  reliability/durable_files_posix_test.cpp
  reliability/two_writers_test.cpp
  reliability/two_writers_posix_test.cpp
  reliability/child_faults_test.cpp
  reliability/network_faults_test.cpp
  reliability/network_faults_posix_test.cpp
  reliability/hostile_input_test.cpp
  reliability/hostile_input_posix_test.cpp
)
# Hundreds of start/stop cycles and kill -9 rounds (gtest filter patterns).
list(APPEND VELUNE_SLOW_TESTS
  Children/StartStopCycles.*
  DurableFiles.KillNineDuring*
)
