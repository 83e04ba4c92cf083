#pragma once
// Writing through a Win32 handle (a file or a pipe), for the Windows files only.

#include <string_view>

namespace velune {

// Writes all of `bytes` to `handle`, in as many calls as it takes. False when a call fails
// (GetLastError() says why) or takes nothing.
bool write_whole(void* handle, std::string_view bytes);

}  // namespace velune
