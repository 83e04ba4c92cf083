list(APPEND VELUNE_TEST_SOURCES
  cli/paths_test.cpp
  cli/process_test.cpp
  cli/process_posix_test.cpp
  cli/info_test.cpp
  cli/info_posix_test.cpp
  cli/maintenance_test.cpp
  cli/maintenance_posix_test.cpp
  cli/maintenance_node_test.cpp
  cli/settings_test.cpp
  cli/settings_posix_test.cpp
  cli/desk_update_test.cpp
  cli/desk_update_posix_test.cpp
)
