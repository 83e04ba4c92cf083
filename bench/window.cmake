# bench-window: the bare GTK/WebKitGTK window the window benchmarks measure against
# (bench/window/bench_window.cpp). Needs the shell's web view settings, so only with the shell;
# --bridge-echo takes the bridge's scripts, names and answer form from the shell's bridge library.
if(TARGET velune_web_view_settings)
  add_executable(bench-window ${CMAKE_CURRENT_LIST_DIR}/window/bench_window.cpp)
  target_link_libraries(bench-window PRIVATE velune_web_view_settings velune_shell_bridge)
  velune_desk_target_options(bench-window)
  set_target_properties(bench-window PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
