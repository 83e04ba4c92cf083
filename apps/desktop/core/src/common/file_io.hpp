#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace velune {

// Reads a whole regular file; nothing when it is missing, unreadable or not a regular file.
std::optional<std::string> read_file_bytes(const std::filesystem::path& path);

// The same read with the reason for a refusal: the system's words when it refused to open or
// read the file (a directory is "Is a directory"), our own for a FIFO, socket or device,
// which is never opened for reading.
Result<std::string> read_regular_file(const std::filesystem::path& path);

// Writes `bytes` to `temp`, flushes it to disk, renames it over `target` and flushes the
// directory, so a crash leaves either the old file or the complete new one. Directories
// missing on the way are created with `dir_mode`; the file gets `file_mode` (0 keeps the
// umask default).
Status write_file_durably(const std::filesystem::path& target, const std::filesystem::path& temp,
                          std::string_view bytes, unsigned file_mode = 0, unsigned dir_mode = 0);

// Whether the system takes this name, in any directory, for a device rather than a file: on
// Windows "NUL", "con.txt", "COM1 .log" and the like (a file of that name cannot be made, and
// opening it opens the device); never on POSIX systems.
bool names_a_device(std::string_view file_name);

// Creates a directory and its missing ancestors; new ones get `mode` (0: umask default).
Status create_directories(const std::filesystem::path& dir, unsigned mode = 0);

// For a directory that only we may write to: made when missing and `create` is set (missing
// ancestors with the umask default, the directory itself with 0777 & ~`forbidden`); refused
// when it, or a symbolic link standing for it, belongs to another user; the `forbidden`
// permission bits are taken away from it. A missing directory without `create` is fine.
Status ensure_own_directory(const std::filesystem::path& dir, bool create, unsigned forbidden);

}  // namespace velune
