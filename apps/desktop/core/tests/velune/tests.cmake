list(APPEND VELUNE_TEST_SOURCES
  support/loopback_server.cpp
  velune/paths_test.cpp
  velune/process_test.cpp
  velune/info_test.cpp
  velune/maintenance_test.cpp
  velune/settings_test.cpp
  velune/desk_update_test.cpp
)
