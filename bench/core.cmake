# core_bench's stand-in CLI: a native program, so that its runs add little time and little noise.
add_executable(bench-standin-velune ${CMAKE_CURRENT_LIST_DIR}/core/standin_velune.c)
set_target_properties(bench-standin-velune PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_compile_definitions(core_bench
                           PRIVATE VELUNE_BENCH_STANDIN_CLI="$<TARGET_FILE:bench-standin-velune>")
add_dependencies(core_bench bench-standin-velune)
