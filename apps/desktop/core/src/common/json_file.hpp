#pragma once

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "common/file_io.hpp"
#include "common/json.hpp"
#include "common/json_document.hpp"
#include "common/result.hpp"

namespace velune {

// The whole file as one JSON value; nothing when it is missing, unreadable, not a regular file,
// or refused by the document rule (common/json_document.hpp).
std::optional<json> read_json_file(const std::filesystem::path& path);

// A file read for rewriting: the document, or the reason it cannot be used, in words for the
// user (the system's own words where it refused to open or read the file). A missing file is
// the system's "No such file or directory".
Result<json> read_json_file_checked(const std::filesystem::path& path);

// Two-space indentation, sorted members, raw UTF-8, no final line feed, written through a
// temporary file of this write's own (named after the "tmp" sibling) and a rename. A path that
// is a symbolic link is written through: the file it names is replaced, in its own directory
// and keeping its mode, and the link stays.
Status write_json_file(const std::filesystem::path& path, const json& value);

// The file a path stands for once its symbolic links are followed (the path itself when it is
// not a link). A link whose file is missing stands for that file only when its directory
// exists: a write never creates directories somewhere a link points.
Result<std::filesystem::path> resolve_written_path(const std::filesystem::path& path);

// A JSON file read for an edit that is to replace it only if nobody changed it meanwhile.
struct JsonSnapshot {
  std::filesystem::path file;  // the file written: the path with its links followed
  FileSnapshot snapshot;
  std::optional<json> document;  // nothing when the file is missing
};

// Reads the file for an edit: the document, or the reason it cannot be used (as
// read_json_file_checked words it). A missing file is a snapshot without a document.
Result<JsonSnapshot> read_json_snapshot(const std::filesystem::path& path);

// Writes `value` as write_json_file does, but only while the file is still the one `read`
// holds; false when another writer changed it meanwhile (nothing is written then).
Result<bool> write_json_file_if_unchanged(const JsonSnapshot& read, const json& value);

std::string pretty_json(const json& value);

// The temporary sibling: the extension replaced by (or extended with) "tmp".
std::filesystem::path temp_sibling(const std::filesystem::path& path);

// The member reached through nested object members, or null when any step is missing or
// not an object.
const json* json_at(const std::optional<json>& document,
                    std::initializer_list<std::string_view> keys);
const json* json_at(const json& document, std::initializer_list<std::string_view> keys);
// A pointer into a temporary document would dangle.
const json* json_at(std::optional<json>&& document,
                    std::initializer_list<std::string_view>) = delete;
const json* json_at(json&& document, std::initializer_list<std::string_view>) = delete;

}  // namespace velune
