# The GTK/WebKit window: the only code that includes GTK or WebKit.
include(${CMAKE_CURRENT_SOURCE_DIR}/cmake/assets.cmake)

pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)

# The shell's GTK-free parts: asset lookup, start-up failure reporting, URL policy, the bridge
# protocol and event flow control. Unit-tested without a display.
add_library(velune_shell_support STATIC
  src/shell/answer_queue.cpp
  src/shell/app_context.cpp
  src/shell/assets.cpp
  src/shell/bridge_protocol.cpp
  src/shell/bridge_script.cpp
  src/shell/environment.cpp
  src/shell/event_flow.cpp
  src/shell/startup_failure.cpp
  src/shell/url_policy.cpp
)
target_link_libraries(velune_shell_support PUBLIC velune_core PkgConfig::BROTLI)
velune_desk_target_options(velune_shell_support)

# The rendering policy and web view settings, shared with bench/window's bare window: they need
# only WebKit, so that window loads nothing the application's core would add.
add_library(velune_web_view_settings STATIC
  src/shell/render_policy.cpp
  src/shell/web_view_settings.cpp
)
target_include_directories(velune_web_view_settings PUBLIC src)
target_link_libraries(velune_web_view_settings PUBLIC PkgConfig::WEBKIT)
velune_desk_target_options(velune_web_view_settings)

add_library(velune_shell STATIC
  src/shell/event_delivery.cpp
  src/shell/ipc_bridge.cpp
  src/shell/navigation.cpp
  src/shell/scheme_handler.cpp
  src/shell/single_instance.cpp
  src/shell/window_shell.cpp
)
target_link_libraries(velune_shell PUBLIC velune_shell_support velune_web_view_settings)
# Without automation support the binary holds no WebDriver code at all.
if(VELUNE_DESK_AUTOMATION)
  target_sources(velune_shell PRIVATE src/shell/automation.cpp)
endif()
velune_desk_target_options(velune_shell)

# The generated asset table, on its own so the tests can check what the build embedded.
add_library(velune_embedded_assets STATIC ${VELUNE_ASSETS_CPP})
target_link_libraries(velune_embedded_assets PUBLIC velune_shell_support)

add_executable(velune-desk src/main.cpp src/lib.cpp)
target_link_libraries(velune-desk PRIVATE velune_shell velune_embedded_assets)
velune_desk_target_options(velune-desk)

add_executable(velune-desk-error-dialog src/shell/error_dialog_main.cpp)
target_link_libraries(velune-desk-error-dialog PRIVATE PkgConfig::GTK3)
velune_desk_target_options(velune-desk-error-dialog)
add_dependencies(velune-desk velune-desk-error-dialog)

include(${CMAKE_CURRENT_SOURCE_DIR}/cmake/install.cmake OPTIONAL)
