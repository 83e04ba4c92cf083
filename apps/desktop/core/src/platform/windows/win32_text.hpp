#pragma once
// Text at the Win32 boundary: UTF-8 inside the core, UTF-16 only in calls to the system.

#include <string>
#include <string_view>

namespace velune::platform {

// UTF-8 to UTF-16; each invalid sequence becomes U+FFFD.
std::wstring widen(std::string_view text);
// UTF-16 to UTF-8; each unpaired surrogate becomes U+FFFD.
std::string narrow(std::wstring_view text);

// The system's own words for a Win32 error code, without the trailing line break.
std::string win32_error_text(unsigned long code);

}  // namespace velune::platform
