# Peak memory while a 1 GiB response body is refused at the client's limit (bench/body_limit.cpp).
add_executable(body_limit ${CMAKE_CURRENT_LIST_DIR}/body_limit.cpp)
target_link_libraries(body_limit PRIVATE velune_core PkgConfig::HTTPLIB)
set_target_properties(body_limit PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
