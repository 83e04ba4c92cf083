# Desktop integration: what `cmake --install` puts under the prefix, and the .deb package.
include(GNUInstallDirs)

find_program(CONVERT_EXECUTABLE NAMES convert magick REQUIRED)

# hicolor icons made from the bundle icon at build time.
set(VELUNE_ICON_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/icons/icon.png)
set(VELUNE_ICON_DIR ${CMAKE_CURRENT_BINARY_DIR}/icons/hicolor)
set(VELUNE_ICON_FILES)
foreach(size 16 24 32 48 64 256)
  set(icon ${VELUNE_ICON_DIR}/${size}x${size}/apps/velune-desk.png)
  add_custom_command(
    OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VELUNE_ICON_DIR}/${size}x${size}/apps
    COMMAND ${CONVERT_EXECUTABLE} ${VELUNE_ICON_SOURCE} -resize ${size}x${size} -strip PNG32:${icon}
    DEPENDS ${VELUNE_ICON_SOURCE}
    VERBATIM)
  list(APPEND VELUNE_ICON_FILES ${icon})
endforeach()
add_custom_target(velune-desk-icons ALL DEPENDS ${VELUNE_ICON_FILES})

configure_file(packaging/com.velune.desk.metainfo.xml
               ${CMAKE_CURRENT_BINARY_DIR}/packaging/com.velune.desk.metainfo.xml @ONLY)

install(TARGETS velune-desk RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Found by show_startup_error beside <prefix>/bin.
install(TARGETS velune-desk-error-dialog RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/velune-desk)
# The packaged CLI, where locate_velune_cli looks: <prefix>/share/velune-desk/velune/dist/cli.js.
install(FILES ${CMAKE_SOURCE_DIR}/bundles/velune/dist/cli.js
        DESTINATION ${CMAKE_INSTALL_DATADIR}/velune-desk/velune/dist)
install(FILES packaging/com.velune.desk.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/com.velune.desk.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${VELUNE_ICON_DIR} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

set(CPACK_PACKAGE_NAME velune-desk)
set(CPACK_PACKAGE_VENDOR Velune)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Velune Desk — official GUI for velune CLI")
set(CPACK_PACKAGE_CONTACT "Velune")
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# The page's Chinese text renders as boxes without a CJK font; the packaged CLI runs on Node.js.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei | fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "nodejs")
# A package is a release build: a build with automation or with the source tree's CLI copy
# (the dev presets) refuses to be packaged.
if(VELUNE_DESK_AUTOMATION OR VELUNE_DESK_SOURCE_CLI)
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/packaging/refuse-package.cmake)
  file(WRITE ${CPACK_PROJECT_CONFIG_FILE}
       "message(FATAL_ERROR \"This build has VELUNE_DESK_AUTOMATION or VELUNE_DESK_SOURCE_CLI on; "
       "package the release preset instead (cmake --preset release).\")\n")
endif()
include(CPack)
