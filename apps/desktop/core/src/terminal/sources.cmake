list(APPEND VELUNE_CORE_SOURCES
  src/terminal/workspace.cpp
  src/terminal/ghostty.cpp
  src/terminal/terminal_state.cpp
)
