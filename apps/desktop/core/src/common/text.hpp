#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace velune {

// Decodes bytes as UTF-8, each invalid sequence becoming U+FFFD.
std::string lossy_utf8(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// The same answer as is_valid_utf8, through the system's faster check where it has one.
bool is_valid_utf8_fast(std::string_view bytes);

// Path as text for the user (invalid sequences replaced).
std::string path_text(const std::filesystem::path& path);

// Path as the narrow text that names it to the system: its own bytes on POSIX systems, UTF-8 on
// Windows (where the system's own form is UTF-16).
std::string path_string(const std::filesystem::path& path);

// The path that a core text (UTF-8) names: its bytes on POSIX systems; on Windows its UTF-16
// form (a path made from the narrow text would read it in the ANSI code page).
std::filesystem::path utf8_path(std::string_view text);

// Removes Unicode white space from both ends.
std::string trim(std::string_view text);

// Text of an errno value, as the operating system words it.
std::string os_error_text(int error_number);

// An errno value as an error: its text, and its kind (ENOENT and ENOTDIR: not found; EINVAL: an
// invalid argument; any other: `otherwise`).
Error os_error(int error_number, ErrorKind otherwise = ErrorKind::io);

// Length of the longest prefix of `bytes` that does not end inside an incomplete but so far
// valid UTF-8 sequence (at most three bytes are held back).
std::size_t utf8_complete_prefix(std::string_view bytes);

}  // namespace velune
