#pragma once
// Text at the Win32 boundary, for the Windows files only.

#include <string>
#include <string_view>

namespace velune {

// UTF-16 at the Win32 boundary only; invalid sequences either way become U+FFFD.
std::wstring utf8_to_wide(std::string_view text);
std::string wide_to_utf8(std::wstring_view text);
// The message table's words for `code`, from the system's table or from `module`'s when one is
// given; empty when the table has none.
std::string system_message_text(unsigned long code, void* module = nullptr);
// Text of a GetLastError() code, as the system words it.
std::string win32_error_text(unsigned long code);

}  // namespace velune
