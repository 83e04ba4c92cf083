# Time the core adds to one assistant chat call (bench/chat_overhead.cpp).
add_executable(chat_overhead ${CMAKE_CURRENT_LIST_DIR}/chat_overhead.cpp)
target_link_libraries(chat_overhead PRIVATE velune_core PkgConfig::HTTPLIB)
set_target_properties(chat_overhead PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
