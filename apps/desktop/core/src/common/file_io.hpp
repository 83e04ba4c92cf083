#pragma once

#include <chrono>
#include <cstdint>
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

// What tells one version of a file from another: which file it is on its volume, its size and
// the time of its last change.
struct FileStamp {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

// A file as it was read for rewriting; `exists` is false (and the rest empty) when it was
// missing.
struct FileSnapshot {
  bool exists = false;
  std::string bytes;
  FileStamp stamp;
};

// Reads the regular file at `path` (through links) with its stamp. A missing file is a
// snapshot that does not exist; any other failure is refused as read_regular_file refuses it.
Result<FileSnapshot> read_file_snapshot(const std::filesystem::path& path);

// Writes `bytes` to a new temporary file of this writer's own beside `target` (created
// exclusively under a name no other writer uses, never an existing file or link), flushes it to
// disk, renames it over `target` and flushes the directory, so that a crash or a second writer
// leaves either the old file or a complete new one. Temporary names start with
// temporary_prefix(target). Directories missing on the way are created with `dir_mode`; the
// file gets `file_mode` (0 keeps a replaced file's mode, or the umask default for a new one).
Status write_file_durably(const std::filesystem::path& target, std::string_view bytes,
                          unsigned file_mode = 0, unsigned dir_mode = 0);

// The same write, made only if `target` is at the moment of the rename still the file
// `expected` describes (the same stamp and content, or still missing). False, with nothing
// replaced and no temporary file left, when another writer changed it meanwhile.
Result<bool> replace_file_if_unchanged(const std::filesystem::path& target, std::string_view bytes,
                                       const FileSnapshot& expected, unsigned file_mode = 0,
                                       unsigned dir_mode = 0);

// The start of a temporary file's name for `target`: its extension replaced by (or extended
// with) "tmp", as in "settings.tmp". Each write adds "." and eight letters or digits of its own.
std::filesystem::path temporary_prefix(const std::filesystem::path& target);

// Whether `name` is a temporary name that a write of `target` could have used.
bool is_temporary_name_for(const std::filesystem::path& target, std::string_view name);

// A fresh random ending for a temporary name.
std::string temporary_suffix();

// How old a temporary file must be before a later write of the same target removes it as
// left behind by a writer that died: a write holds its temporary file for milliseconds.
inline constexpr std::chrono::hours kStaleTemporaryAge{1};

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
