# The core's tests for the Windows build: cross-built with MinGW-w64 and run under Wine by
# CTest. GoogleTest is built here from Debian's sources with the cross compiler.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
include(GoogleTest)

# The prefix lives in the build tree; tools/wine_run.sh creates it before the first program runs.
# build/windows/wine-run PROGRAM [ARGS...] runs one program in it, by hand or for CTest.
set(VELUNE_WINE_RUN ${CMAKE_BINARY_DIR}/wine-run)
file(CONFIGURE OUTPUT ${VELUNE_WINE_RUN} CONTENT "#!/bin/sh
exec '${CMAKE_SOURCE_DIR}/apps/desktop/core/tools/wine_run.sh' '${CMAKE_BINARY_DIR}/wine-prefix' \"$@\"
")
file(CHMOD ${VELUNE_WINE_RUN} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
     GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VELUNE_WINE_RUN})
# The properties of a test that CTest stops after `seconds`: wine_run.sh stops the program ten
# seconds sooner itself, so that what it wrote is shown.
function(velune_wine_time_limit out seconds)
  math(EXPR program_seconds "${seconds} - 10")
  set(${out} TIMEOUT ${seconds} ENVIRONMENT VELUNE_WINE_TIME_LIMIT=${program_seconds} PARENT_SCOPE)
endfunction()
# Most tests get two minutes.
velune_wine_time_limit(VELUNE_WINE_TEST_LIMIT 120)

set(VELUNE_TEST_FIXTURES_DIR ${CMAKE_BINARY_DIR}/bin/fixtures)
include(fixtures/fixtures.cmake)

set(VELUNE_TEST_SOURCES
  support/test_env.cpp
  support/test_env_windows.cpp
  common/windows_text_test.cpp
)
include(support/tests.cmake)
include(common/tests.cmake)
include(platform/tests.cmake)
include(commands/tests.cmake)
include(cli/tests.cmake)
include(workspace/tests.cmake)
include(terminal/tests.cmake)
include(assistant/tests.cmake)
include(reliability/tests.cmake)
include(platform/windows/tests.cmake)
include(shell/windows.cmake)
if(VELUNE_WEBVIEW2_FOUND)
  include(shell/win32/tests.cmake)
endif()

# Left out on Windows, by file (never by #ifdef inside a test):
# - tests of Linux-only services or POSIX calls: the keyring, GSubprocess,
#   FIFOs, file owners and permission bits, signals, openat, and the proxies that curl takes
#   from the environment (WinHTTP uses the system's settings).
# Loopback HTTP servers run here over support/raw_listener.cpp; Debian's cpp-httplib, which
# serves them on Linux, is a header plus a Linux shared library that MinGW cannot use.
set(VELUNE_LINUX_ONLY_TESTS
  common/json_file_posix_test.cpp
  cli/settings_posix_test.cpp
  workspace/workspace_posix_test.cpp
  assistant/api_keys_posix_test.cpp
  assistant/chat_posix_test.cpp
  assistant/profile_store_posix_test.cpp
  assistant/keyring_test.cpp
  reliability/durable_files_posix_test.cpp
  reliability/hostile_input_posix_test.cpp
  reliability/network_faults_posix_test.cpp
  # Two Desk sessions hammering one file: under Wine their retries outlast the test's time.
  reliability/two_writers_posix_test.cpp
  terminal/terminal_input_posix_test.cpp
  terminal/terminal_state_posix_test.cpp
  terminal/terminal_device_posix_test.cpp
  cli/desk_update_posix_test.cpp
  # The XDG folders, the candidates under Linux's names and empty variables, which Windows
  # cannot hold; the Windows folders are tested by platform/windows/.
  cli/paths_test.cpp
  # Scripts and their interpreters, permission bits, POSIX PATH rules, signals, and an
  # environment holding bytes that are not UTF-8; the Windows forms are tested by
  # platform/windows/.
  cli/process_posix_test.cpp
  cli/info_posix_test.cpp
  # The CLI's ".js" form runs under node, which the prefix does not have.
  cli/maintenance_node_test.cpp
  # Process groups and signals.
  cli/maintenance_posix_test.cpp
  terminal/terminal_session_node_test.cpp
  # Ghostty's launch goes through "/bin/sh -lc"; on Windows only its absence is tested.
  terminal/ghostty_posix_test.cpp
)
list(REMOVE_ITEM VELUNE_TEST_SOURCES ${VELUNE_LINUX_ONLY_TESTS})

add_executable(core_tests_windows ${VELUNE_TEST_SOURCES})
target_link_libraries(core_tests_windows PRIVATE velune_core gtest gtest_main ws2_32)
target_include_directories(core_tests_windows PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(core_tests_windows PRIVATE
  # Wine shows the build machine's root as drive Z:.
  VELUNE_TEST_FIXTURES_DIR="Z:${VELUNE_TEST_FIXTURES_DIR}"
  VELUNE_EXECUTABLE_SUFFIX="${CMAKE_EXECUTABLE_SUFFIX}"
  VELUNE_DESK_INVOKE="Z:$<TARGET_FILE:desk-invoke>"
  VELUNE_COMMANDS_JSON="Z:${CMAKE_SOURCE_DIR}/apps/desktop/core/src/commands/commands.json"
  VELUNE_STAND_IN_CLI="Z:${CMAKE_SOURCE_DIR}/bundles/velune/dist/cli.js")
add_dependencies(core_tests_windows desk-invoke ${VELUNE_TERMINAL_FIXTURES})
# The stand-in CLI that the ported tests run where Linux runs a "#!/bin/sh" script.
add_executable(stand_in_cli ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/stand_in_cli_windows.c)
set_target_properties(stand_in_cli PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VELUNE_TEST_FIXTURES_DIR})
target_compile_options(stand_in_cli PRIVATE -municode -Wall -Wextra)
target_link_options(stand_in_cli PRIVATE -municode)
add_dependencies(core_tests_windows stand_in_cli)
# The heavy loops the folders name in VELUNE_SLOW_TESTS get more time, as on Linux: each of
# their rounds starts a process, which takes far longer under Wine.
list(JOIN VELUNE_SLOW_TESTS ":" slow_tests)
velune_wine_time_limit(slow_limit 300)
gtest_discover_tests(core_tests_windows TEST_FILTER "-${slow_tests}"
                     PROPERTIES ${VELUNE_WINE_TEST_LIMIT} LABELS windows DISCOVERY_TIMEOUT 120)
# They also run alone: under Wine, while another process runs terminal sessions of its own, a
# session here now and then never sees its pipes end (two copies of the cycle test side by
# side show it within fifty sessions; a foreign process starting and killing children does not).
gtest_discover_tests(core_tests_windows TEST_FILTER "${slow_tests}"
                     PROPERTIES ${slow_limit} LABELS windows RUN_SERIAL TRUE
                                DISCOVERY_TIMEOUT 120)

# desk-invoke.exe answers as the Linux desk-invoke does (skipped without the dev build).
set(VELUNE_LINUX_DESK_INVOKE ${CMAKE_SOURCE_DIR}/build/bin/desk-invoke CACHE FILEPATH
    "The Linux desk-invoke that desk-invoke.exe is compared with")
add_test(NAME DeskInvokeParity.AnswersAsTheLinuxOne
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/commands/desk_invoke_parity.sh
                 ${VELUNE_LINUX_DESK_INVOKE} ${VELUNE_WINE_RUN} $<TARGET_FILE:desk-invoke>)
set_tests_properties(DeskInvokeParity.AnswersAsTheLinuxOne PROPERTIES
                     LABELS windows TIMEOUT 300 SKIP_RETURN_CODE 77)
