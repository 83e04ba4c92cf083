list(APPEND VELUNE_CORE_SOURCES
  src/velune/paths.cpp
  src/velune/process.cpp
  src/velune/info.cpp
  src/velune/maintenance.cpp
  src/velune/settings.cpp
  src/velune/desk_update.cpp
)

