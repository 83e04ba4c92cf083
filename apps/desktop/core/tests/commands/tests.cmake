list(APPEND VELUNE_TEST_SOURCES
  commands/args_test.cpp
  commands/command_table_test.cpp
  commands/core_test.cpp
  commands/dispatcher_test.cpp
  commands/executor_test.cpp
  commands/desk_invoke_test.cpp
)
