list(APPEND VELUNE_CORE_SOURCES
  src/velune/paths.cpp
  src/velune/process.cpp
  src/velune/info.cpp
  src/velune/maintenance.cpp
  src/velune/settings.cpp
  src/velune/desk_update.cpp
)

# The packaged CLI goes where locate_velune_cli looks in an installed tree:
# <prefix>/share/velune-desk/velune/dist/cli.js beside <prefix>/bin/velune-desk.
include(GNUInstallDirs)
install(FILES ${CMAKE_SOURCE_DIR}/bundles/velune/dist/cli.js
        DESTINATION ${CMAKE_INSTALL_DATADIR}/velune-desk/velune/dist)
