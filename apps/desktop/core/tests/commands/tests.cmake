list(APPEND VELUNE_TEST_SOURCES
  commands/args_test.cpp
  commands/command_table_test.cpp
  commands/core_test.cpp
  commands/dispatcher_test.cpp
  commands/executor_test.cpp
  commands/desk_invoke_test.cpp
)

# The command list's generator refuses a description it cannot make a sound table of, saying why.
set(refused_descriptions
  "twice|get_x is listed twice"
  "first_screen_with_arguments|get_x: a first-screen query takes no arguments"
  "unknown_kind|set_x: the argument value has an unknown kind"
  "camel_case_name|the name \"getX\" is not lower-case words joined by underscores"
  "no_lane|get_x: no lane"
  "empty|the list of commands is empty")
foreach(entry IN LISTS refused_descriptions)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 bad)
  list(GET parts 1 reason)
  add_test(NAME CommandDescription.Refuses_${bad}
           COMMAND ${CMAKE_COMMAND}
                   -DDESCRIPTION=${CMAKE_CURRENT_SOURCE_DIR}/commands/descriptions/${bad}.json
                   -DCPP_OUT=${CMAKE_CURRENT_BINARY_DIR}/refused_${bad}.hpp
                   -DTS_OUT=${CMAKE_CURRENT_BINARY_DIR}/refused_${bad}.ts
                   -P ${CMAKE_SOURCE_DIR}/apps/desktop/core/cmake/generate_commands.cmake)
  set_tests_properties(CommandDescription.Refuses_${bad} PROPERTIES
                       PASS_REGULAR_EXPRESSION "${reason}" LABELS core TIMEOUT 60)
endforeach()
