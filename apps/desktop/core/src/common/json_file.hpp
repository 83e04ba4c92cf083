#pragma once

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"

namespace velune {

// The whole file as one JSON value; nothing when it is missing, unreadable, not UTF-8, starts
// with a byte-order mark, or does not parse as exactly one value.
std::optional<json> read_json_file(const std::filesystem::path& path);

// Parses text under the same rules as read_json_file.
std::optional<json> parse_json_text(std::string_view text);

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
