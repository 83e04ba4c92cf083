# The core's tests for the Windows build: cross-built with MinGW-w64 and run under Wine by
# CTest. GoogleTest is built here from Debian's sources with the cross compiler.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
include(GoogleTest)

# The prefix lives in the build tree; tools/wine_run.sh creates it before the first program runs.
set(VELUNE_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(VELUNE_WINE_RUN ${VELUNE_DESK_CORE_DIR}/tools/wine_run.sh ${VELUNE_WINE_PREFIX})
set(CMAKE_CROSSCOMPILING_EMULATOR ${VELUNE_WINE_RUN})

set(VELUNE_TEST_FIXTURES_DIR ${CMAKE_BINARY_DIR}/bin/fixtures)

set(VELUNE_TEST_SOURCES)
include(common/tests.cmake)
include(commands/tests.cmake)
include(velune/tests.cmake)
include(terminal/tests.cmake)
include(assistant/tests.cmake)
include(reliability/tests.cmake)
include(platform/windows/tests.cmake)

# Left out on Windows: tests of Linux-only services (the keyring, GSubprocess details, the
# /proc census, POSIX permission bits) and, until the Windows backends are all in the tree,
# tests that need one of them. Removed by file, never by #ifdef inside a test.
set(VELUNE_LINUX_ONLY_TESTS
  assistant/keyring_test.cpp
  support/process_census.cpp
)
list(REMOVE_ITEM VELUNE_TEST_SOURCES ${VELUNE_LINUX_ONLY_TESTS})

add_executable(core_tests_windows ${VELUNE_TEST_SOURCES})
target_link_libraries(core_tests_windows PRIVATE velune_core gtest gtest_main)
target_include_directories(core_tests_windows PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(core_tests_windows PRIVATE
  VELUNE_TEST_FIXTURES_DIR="${VELUNE_TEST_FIXTURES_DIR}"
  VELUNE_DESK_INVOKE="$<TARGET_FILE:desk-invoke>"
  VELUNE_STAND_IN_CLI="${CMAKE_SOURCE_DIR}/bundles/velune/dist/cli.js")
add_dependencies(core_tests_windows desk-invoke)
gtest_discover_tests(core_tests_windows PROPERTIES TIMEOUT 120 LABELS windows
                     DISCOVERY_TIMEOUT 120)
