# The GTK/WebKit window: the only code that includes GTK or WebKit.
add_executable(velune-desk src/main.cpp src/lib.cpp)
target_link_libraries(velune-desk PRIVATE velune_core)
velune_desk_target_options(velune-desk)
