# The loopback servers' portable part, and what serves their ports on each system; the census
# of what this process holds; waiting for what other threads and processes do.
list(APPEND VELUNE_TEST_SOURCES
  support/recorded_request.cpp
  support/raw_listener.cpp
  support/loopback_server.cpp
  support/wait.cpp
  support/files.cpp
)
if(WIN32)
  list(APPEND VELUNE_TEST_SOURCES
    support/process_census_windows.cpp
    support/loopback_socket_windows.cpp
    support/loopback_http_raw.cpp
  )
else()
  list(APPEND VELUNE_TEST_SOURCES
    support/process_census_posix.cpp
    support/in_child_posix.cpp
    support/loopback_socket_posix.cpp
    support/loopback_listener.cpp
    support/loopback_http_httplib.cpp
  )
endif()
