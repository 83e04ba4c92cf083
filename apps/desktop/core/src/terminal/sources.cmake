list(APPEND VELUNE_CORE_SOURCES
  src/terminal/workspace.cpp
  src/terminal/ghostty.cpp
  src/terminal/terminal_state.cpp
  src/terminal/terminal_input.cpp
  src/terminal/terminal_output.cpp
  src/terminal/terminal_readers.cpp
)
