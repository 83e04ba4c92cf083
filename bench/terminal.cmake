# The terminal benchmark's stand-in CLI (bench/terminal/flood_child.c); the flood test of the
# real window uses it too.
add_executable(velune-flood ${CMAKE_CURRENT_LIST_DIR}/terminal/flood_child.c)
set_target_properties(velune-flood PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
