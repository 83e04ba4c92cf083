# Windows-only behaviour: processes and command lines, known folders and the start-up report,
# the terminal's readers and input over pipe handles, what another process's memory holds.
list(APPEND VELUNE_TEST_SOURCES
  platform/windows/process_windows_test.cpp
  platform/windows/terminal_pipes_windows_test.cpp
  platform/windows/user_dirs_windows_test.cpp
  reliability/hostile_input_windows_test.cpp
)

# Their child: wmain, so that it sees its arguments as the C runtime splits them, in UTF-16.
add_executable(win_child ${CMAKE_CURRENT_LIST_DIR}/fixtures/win_child.c)
target_compile_options(win_child PRIVATE -municode -Wall -Wextra)
target_link_options(win_child PRIVATE -municode)
set_target_properties(win_child PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VELUNE_TEST_FIXTURES_DIR})
cmake_language(DEFER CALL add_dependencies core_tests_windows win_child)
