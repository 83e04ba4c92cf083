#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velune {

// Decodes bytes as UTF-8, each invalid sequence becoming U+FFFD.
std::string lossy_utf8(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// Path as text for the user (invalid sequences replaced).
std::string path_text(const std::filesystem::path& path);

// Path as the narrow text that names it to the system: its own bytes on POSIX systems, UTF-8 on
// Windows (where the system's own form is UTF-16).
std::string path_string(const std::filesystem::path& path);

// Removes Unicode white space from both ends.
std::string trim(std::string_view text);

// Text of an errno value, as the operating system words it.
std::string os_error_text(int error_number);

// Length of the longest prefix of `bytes` that does not end inside an incomplete but so far
// valid UTF-8 sequence (at most three bytes are held back).
std::size_t utf8_complete_prefix(std::string_view bytes);

#ifdef _WIN32
// UTF-16 at the Win32 boundary only; invalid sequences either way become U+FFFD.
std::wstring utf8_to_wide(std::string_view text);
std::string wide_to_utf8(std::wstring_view text);
// The message table's words for `code`, from the system's table or from `module`'s when one is
// given; empty when the table has none.
std::string system_message_text(unsigned long code, void* module = nullptr);
// Text of a GetLastError() code, as the system words it.
std::string win32_error_text(unsigned long code);
#endif

}  // namespace velune
