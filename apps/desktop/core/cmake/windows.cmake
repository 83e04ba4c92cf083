# What the Windows cross build takes from the build machine: header-only libraries from its
# system include directory. That directory itself is never put on the include path: its C
# library headers would hide MinGW's own.
set(VELUNE_HOST_INCLUDE_DIR ${CMAKE_BINARY_DIR}/host-include)
file(MAKE_DIRECTORY ${VELUNE_HOST_INCLUDE_DIR})
file(CREATE_LINK /usr/include/nlohmann ${VELUNE_HOST_INCLUDE_DIR}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${VELUNE_HOST_INCLUDE_DIR})
# Unicode Win32 calls, the Windows 10 API level, and no min/max macros over std::min.
add_compile_definitions(UNICODE _UNICODE _WIN32_WINNT=0x0A00 WINVER=0x0A00 NOMINMAX)

# The WebView2 SDK, restored from NuGet by scripts/bootstrap (dotnet) at the pinned version:
# its headers and the loader DLL that ships beside the executable. Without it the window and
# the installer are left out and the rest of the Windows build goes on.
file(READ ${CMAKE_CURRENT_LIST_DIR}/webview2-sdk-version.txt VELUNE_WEBVIEW2_VERSION)
string(STRIP "${VELUNE_WEBVIEW2_VERSION}" VELUNE_WEBVIEW2_VERSION)
set(VELUNE_WEBVIEW2_SDK_DIR
    ${CMAKE_SOURCE_DIR}/build/webview2-sdk/packages/microsoft.web.webview2/${VELUNE_WEBVIEW2_VERSION}
    CACHE PATH "The restored Microsoft.Web.WebView2 package")
if(EXISTS ${VELUNE_WEBVIEW2_SDK_DIR}/build/native/include/WebView2.h
   AND EXISTS ${VELUNE_WEBVIEW2_SDK_DIR}/build/native/x64/WebView2Loader.dll)
  set(VELUNE_WEBVIEW2_FOUND ON CACHE INTERNAL "")
else()
  set(VELUNE_WEBVIEW2_FOUND OFF CACHE INTERNAL "")
  message(STATUS "Windows window and installer skipped: no WebView2 SDK ${VELUNE_WEBVIEW2_VERSION} "
                 "in build/webview2-sdk (scripts/bootstrap restores it with dotnet)")
endif()
