#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace velune {

// Reads a whole regular file; nothing when it is missing, unreadable or not a regular file.
std::optional<std::string> read_file_bytes(const std::filesystem::path& path);

// Writes `bytes` to `temp`, flushes it to disk, renames it over `target` and flushes the
// directory, so a crash leaves either the old file or the complete new one. Directories
// missing on the way are created with `dir_mode`; the file gets `file_mode` (0 keeps the
// umask default).
Status write_file_durably(const std::filesystem::path& target, const std::filesystem::path& temp,
                          std::string_view bytes, unsigned file_mode = 0, unsigned dir_mode = 0);

// Creates a directory and its missing ancestors; new ones get `mode` (0: umask default).
Status create_directories(const std::filesystem::path& dir, unsigned mode = 0);

}  // namespace velune
