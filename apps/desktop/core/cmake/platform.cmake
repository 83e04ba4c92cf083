# Per-system code: a unit `foo` of a library is one file per system, `foo_posix.cpp`,
# `foo_linux.cpp` or `foo_windows.cpp`, beside the portable files of its folder. A library
# lists its units once; this build takes each unit's file for VELUNE_PLATFORM (set at the top
# level), the most specific one first. A unit that only some systems need has no file for the
# others; a unit with no file for any system is a mistake.
set(VELUNE_KNOWN_PLATFORMS linux posix windows)

# velune_system_sources(<target> <unit>...): adds this system's file of each unit, from the
# calling folder.
function(velune_system_sources target)
  foreach(unit IN LISTS ARGN)
    set(chosen "")
    foreach(system IN LISTS VELUNE_PLATFORM)
      if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${unit}_${system}.cpp)
        set(chosen ${unit}_${system}.cpp)
        break()
      endif()
    endforeach()
    if(chosen)
      target_sources(${target} PRIVATE ${chosen})
      continue()
    endif()
    set(any "")
    foreach(system IN LISTS VELUNE_KNOWN_PLATFORMS)
      if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${unit}_${system}.cpp)
        set(any ${system})
      endif()
    endforeach()
    if(NOT any)
      message(FATAL_ERROR "${target}: no file for the unit `${unit}` in ${CMAKE_CURRENT_SOURCE_DIR}")
    endif()
  endforeach()
endfunction()
