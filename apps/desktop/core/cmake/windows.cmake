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
