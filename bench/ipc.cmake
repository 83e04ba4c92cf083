# The core's share of a bridge round trip, without WebKit (bench/ipc/core_path.cpp).
if(TARGET velune_shell_glib)
  add_executable(ipc_core_path ${CMAKE_CURRENT_LIST_DIR}/ipc/core_path.cpp)
  target_link_libraries(ipc_core_path PRIVATE velune_commands velune_shell_bridge velune_shell_glib)
  set_target_properties(ipc_core_path PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
