#pragma once

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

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

// Two-space indentation, sorted members, raw UTF-8, no final line feed, written through the
// "tmp" sibling and a rename.
Status write_json_file(const std::filesystem::path& path, const json& value);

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
