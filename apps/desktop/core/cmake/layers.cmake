# One static library per folder of src/. Each arrow points from a library to one it uses
# (links and includes); nothing is used upward (the README shows the same):
#
#   velune-desk  ──▶ shell/gtk, embedded assets
#   desk-invoke  ──▶ commands
#   desk-http    ──▶ commands (Windows only)
#   shell/gtk    ──▶ commands, shell/bridge, shell/glib   + GTK, WebKit
#   shell/glib   ──▶ common                               + GLib
#   shell/bridge ──▶ platform                             + GIO, Brotli (Linux files only)
#   commands     ──▶ terminal, assistant
#   assistant    ──▶ cli, workspace
#   terminal     ──▶ cli, workspace
#   cli          ──▶ platform
#   workspace    ──▶ platform
#   platform     ──▶ common
#
# Each folder gets an include root of its own in the build tree that holds nothing but a link
# to that folder, and a library sees only its own root and the roots of the libraries it links.
# A header of a higher layer is therefore not on the include path of a lower one: an include
# that points the wrong way does not compile.

# Puts src/<folder> on the include path of `target` as "<folder>/...".
function(velune_layer_include target scope folder)
  string(REPLACE "/" "_" root_name ${folder})
  # Works from any directory (the fuzz targets are not below the core's).
  set(root ${CMAKE_BINARY_DIR}/layer-include/${root_name})
  cmake_path(GET folder PARENT_PATH parent)
  file(MAKE_DIRECTORY ${root}/${parent})
  file(CREATE_LINK ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../src/${folder} ${root}/${folder} SYMBOLIC)
  target_include_directories(${target} ${scope} ${root})
endfunction()

# velune_layer(<target> <folder> SOURCES <files...> [SYSTEM <units...>] LINKS <libraries...>)
# SYSTEM names the per-system units (cmake/platform.cmake).
function(velune_layer target folder)
  cmake_parse_arguments(ARG "" "" "SOURCES;SYSTEM;LINKS" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  velune_system_sources(${target} ${ARG_SYSTEM})
  velune_layer_include(${target} PUBLIC ${folder})
  target_link_libraries(${target} PUBLIC ${ARG_LINKS})
  velune_desk_target_options(${target})
endfunction()
