# The GTK/WebKit window: the only code that includes GTK or WebKit.
include(${CMAKE_CURRENT_SOURCE_DIR}/cmake/assets.cmake)

pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)

# The scripts injected into the page, embedded from their .js files (the page's lint and type
# check cover them).
set(VELUNE_SHELL_SCRIPTS_DIR ${CMAKE_CURRENT_SOURCE_DIR}/src/shell/scripts)
set(VELUNE_SHELL_SCRIPTS
  bridge_script=${VELUNE_SHELL_SCRIPTS_DIR}/bridge.js
  bridge_world_script=${VELUNE_SHELL_SCRIPTS_DIR}/bridge_world.js
  link_script=${VELUNE_SHELL_SCRIPTS_DIR}/link.js
)
set(VELUNE_SHELL_SCRIPTS_CPP ${CMAKE_CURRENT_BINARY_DIR}/generated/shell_scripts.cpp)
set(script_files ${VELUNE_SHELL_SCRIPTS})
list(TRANSFORM script_files REPLACE "^[^=]*=" "")
add_custom_command(
  OUTPUT ${VELUNE_SHELL_SCRIPTS_CPP}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${VELUNE_SHELL_SCRIPTS_CPP} -DHEADER=shell/bridge_script.hpp
          "-DSCRIPTS=${VELUNE_SHELL_SCRIPTS}" -P ${CMAKE_CURRENT_SOURCE_DIR}/tools/embed_scripts.cmake
  DEPENDS ${script_files} ${CMAKE_CURRENT_SOURCE_DIR}/tools/embed_scripts.cmake
  COMMENT "Embedding the shell's page scripts"
  VERBATIM)

# The shell's GTK-free parts: asset lookup, start-up failure reporting, URL policy, the bridge
# protocol and event flow control. Unit-tested without a display.
add_library(velune_shell_support STATIC
  src/shell/answer_queue.cpp
  src/shell/app_context.cpp
  src/shell/assets.cpp
  src/shell/bridge_protocol.cpp
  ${VELUNE_SHELL_SCRIPTS_CPP}
  src/shell/environment.cpp
  src/shell/event_flow.cpp
  src/shell/startup_failure.cpp
  src/shell/url_policy.cpp
)
target_link_libraries(velune_shell_support PUBLIC velune_core PkgConfig::BROTLI)
velune_desk_target_options(velune_shell_support)

# ./scripts/dev: a debug build whose window may load the page from the development server when
# started with VELUNE_DESK_DEV_SERVER=1. Never part of any other build.
option(VELUNE_DESK_DEV_SERVER "Debug builds only: the page may come from the development server" OFF)
if(VELUNE_DESK_DEV_SERVER)
  if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    message(FATAL_ERROR "VELUNE_DESK_DEV_SERVER is for Debug builds only (./scripts/dev)")
  endif()
  target_compile_definitions(velune_shell_support PUBLIC VELUNE_DESK_DEV_SERVER=1)
endif()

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
  src/shell/automation.cpp
  src/shell/event_delivery.cpp
  src/shell/ipc_bridge.cpp
  src/shell/navigation.cpp
  src/shell/scheme_handler.cpp
  src/shell/window_shell.cpp
)
target_link_libraries(velune_shell PUBLIC velune_shell_support velune_web_view_settings)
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
