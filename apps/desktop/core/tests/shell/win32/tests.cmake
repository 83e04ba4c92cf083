# The WebView2 window against a stand-in runtime of our own, under Wine; built when the SDK is
# there. The stand-in's classes derive from stubs generated from the SDK's own header.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(stubs ${CMAKE_CURRENT_BINARY_DIR}/generated/webview2_stubs.hpp)
add_custom_command(
  OUTPUT ${stubs}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/apps/desktop/core/tools/webview2_stubs.py
          ${VELUNE_WEBVIEW2_SDK_DIR}/build/native/include/WebView2.h ${stubs}
          ICoreWebView2Environment ICoreWebView2Controller ICoreWebView2_4
          ICoreWebView2Settings ICoreWebView2NavigationStartingEventArgs
          ICoreWebView2NavigationCompletedEventArgs ICoreWebView2WebMessageReceivedEventArgs
          ICoreWebView2WebResourceRequestedEventArgs ICoreWebView2WebResourceRequest
          ICoreWebView2WebResourceResponse ICoreWebView2NewWindowRequestedEventArgs
          ICoreWebView2PermissionRequestedEventArgs ICoreWebView2DownloadStartingEventArgs
  DEPENDS ${CMAKE_SOURCE_DIR}/apps/desktop/core/tools/webview2_stubs.py
  COMMENT "Generating the stand-in runtime's stubs from WebView2.h"
  VERBATIM)

add_executable(window_tests_windows
  shell/win32/desk_window_test.cpp
  shell/win32/stand_in_runtime.cpp
  ${stubs}
)
target_link_libraries(window_tests_windows PRIVATE velune_shell_win32 gtest gtest_main)
target_include_directories(window_tests_windows PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/shell/win32
                                                        ${CMAKE_CURRENT_BINARY_DIR}/generated)
gtest_discover_tests(window_tests_windows
                     PROPERTIES ${VELUNE_WINE_TEST_LIMIT} LABELS win32_window
                     DISCOVERY_TIMEOUT 120)

# The built program itself, checked from the build machine: its resources (icoutils' wrestool),
# and its failed start with the real loader and no runtime, under Wine.
add_test(NAME WindowsApp.Resources
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/shell/win32/check_resources.py
                 $<TARGET_FILE:velune-desk>)
add_test(NAME WindowsApp.StartupFailureWithoutRuntime
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/shell/win32/check_startup_failure.sh
                 ${VELUNE_WINE_RUN} $<TARGET_FILE:velune-desk>)
set_tests_properties(WindowsApp.Resources WindowsApp.StartupFailureWithoutRuntime
                     PROPERTIES LABELS "windows;win32_window" TIMEOUT 120)

# The installer's silent install and uninstall, in a fresh prefix of its own.
if(TARGET velune-desk-installer)
  add_test(NAME WindowsApp.InstallerSilentInstallAndUninstall
           COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/shell/win32/check_installer.sh
                   ${CMAKE_BINARY_DIR}/velune-desk-${PROJECT_VERSION}-setup.exe)
  set_tests_properties(WindowsApp.InstallerSilentInstallAndUninstall
                       PROPERTIES LABELS "windows;win32_window" TIMEOUT 180)
endif()
