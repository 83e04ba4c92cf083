# The Windows application: the WebView2 window over the core, its resources (icon group made
# from icons/icon.png, version, manifest), WebView2Loader.dll beside it, and the installer.
enable_language(RC)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(CONVERT_EXECUTABLE convert REQUIRED)

include(cmake/assets.cmake)
add_subdirectory(src/shell/win32)

add_library(velune_embedded_assets STATIC ${VELUNE_ASSETS_CPP})
target_link_libraries(velune_embedded_assets PUBLIC velune_shell_bridge)

# Six PNG images, 16 to 256 pixels square, in one icon group.
set(icon_dir ${CMAKE_CURRENT_BINARY_DIR}/icon)
set(icon_pngs "")
set(icon_commands "")
foreach(size 16 24 32 48 64 256)
  list(APPEND icon_pngs ${icon_dir}/icon-${size}.png)
  list(APPEND icon_commands COMMAND ${CONVERT_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/icons/icon.png
       -resize ${size}x${size}! -strip PNG32:${icon_dir}/icon-${size}.png)
endforeach()
set(VELUNE_ICON_FILE ${icon_dir}/velune-desk.ico)
add_custom_command(
  OUTPUT ${VELUNE_ICON_FILE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${icon_dir}
  ${icon_commands}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tools/make_ico.py ${VELUNE_ICON_FILE}
          ${icon_pngs}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/icons/icon.png ${CMAKE_CURRENT_SOURCE_DIR}/tools/make_ico.py
  COMMENT "Making the icon group from icons/icon.png"
  VERBATIM)

set(VELUNE_VERSION ${PROJECT_VERSION})
set(VELUNE_VERSION_QUAD ${PROJECT_VERSION}.0)
string(REPLACE "." "," VELUNE_VERSION_COMMAS ${VELUNE_VERSION_QUAD})
set(VELUNE_MANIFEST_FILE ${CMAKE_CURRENT_BINARY_DIR}/velune-desk.manifest)
configure_file(packaging/windows/velune-desk.manifest ${VELUNE_MANIFEST_FILE} @ONLY)
set(rc_file ${CMAKE_CURRENT_BINARY_DIR}/velune-desk.rc)
configure_file(packaging/windows/velune-desk.rc.in ${rc_file} @ONLY)
set_source_files_properties(${rc_file} PROPERTIES OBJECT_DEPENDS
                            "${VELUNE_ICON_FILE};${VELUNE_MANIFEST_FILE}")

add_executable(velune-desk WIN32 src/main_windows.cpp src/lib_windows.cpp ${rc_file})
target_link_libraries(velune-desk PRIVATE velune_commands velune_shell_win32 velune_embedded_assets)
target_link_options(velune-desk PRIVATE -municode)
velune_desk_target_options(velune-desk)
add_dependencies(velune-desk desk-http)

# The loader is loaded at run time from the executable's folder.
set(VELUNE_WEBVIEW2_LOADER ${VELUNE_WEBVIEW2_SDK_DIR}/build/native/x64/WebView2Loader.dll)
add_custom_command(
  TARGET velune-desk POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VELUNE_WEBVIEW2_LOADER}
          $<TARGET_FILE_DIR:velune-desk>/WebView2Loader.dll
  VERBATIM)

# The installer (Debian's NSIS): build/windows/velune-desk-<version>-setup.exe, from a staging
# folder with the stripped executables (the window and its HTTP helper), the loader and the packaged CLI.
find_program(MAKENSIS_EXECUTABLE makensis)
if(NOT MAKENSIS_EXECUTABLE)
  message(STATUS "Windows installer skipped: no makensis (scripts/bootstrap installs nsis)")
  return()
endif()
set(VELUNE_INSTALLER ${CMAKE_BINARY_DIR}/velune-desk-${PROJECT_VERSION}-setup.exe)
set(stage ${CMAKE_CURRENT_BINARY_DIR}/installer-stage)
add_custom_command(
  OUTPUT ${VELUNE_INSTALLER}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/velune/dist
  COMMAND ${CMAKE_STRIP} -o ${stage}/velune-desk.exe $<TARGET_FILE:velune-desk>
  COMMAND ${CMAKE_STRIP} -o ${stage}/desk-http.exe $<TARGET_FILE:desk-http>
  COMMAND ${CMAKE_COMMAND} -E copy ${VELUNE_WEBVIEW2_LOADER} ${stage}/WebView2Loader.dll
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/bundles/velune/dist/cli.js
          ${stage}/velune/dist/cli.js
  COMMAND ${MAKENSIS_EXECUTABLE} -V2 -INPUTCHARSET UTF8 -DSTAGE=${stage}
          -DOUTFILE=${VELUNE_INSTALLER} -DVERSION=${PROJECT_VERSION}
          ${CMAKE_CURRENT_SOURCE_DIR}/packaging/windows/installer.nsi
  DEPENDS velune-desk desk-http ${CMAKE_CURRENT_SOURCE_DIR}/packaging/windows/installer.nsi
          ${CMAKE_SOURCE_DIR}/bundles/velune/dist/cli.js ${VELUNE_WEBVIEW2_LOADER}
  COMMENT "Making the installer with NSIS"
  VERBATIM)
add_custom_target(velune-desk-installer ALL DEPENDS ${VELUNE_INSTALLER})
