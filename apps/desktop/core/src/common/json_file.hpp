#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "common/result.hpp"

namespace velune {

// Files use `json`, whose objects keep their members in ascending key order.
using json = nlohmann::json;
// Records sent to the page keep the member order their definition lists.
using ordered_json = nlohmann::ordered_json;

// Deepest nesting of arrays and objects accepted from outside. Writing, copying and comparing
// a value recurse once per level, so an unbounded document could exhaust a thread's stack.
inline constexpr std::size_t kMaxJsonDepth = 256;

// Why text was refused as a JSON document.
enum class JsonFault { none, byte_order_mark, invalid_utf8, too_deep, syntax };

// Whether arrays and objects in `text` nest deeper than `limit` (strings are skipped; text
// that is not JSON may be counted loosely, but such text is refused by the parser anyway).
bool json_nesting_exceeds(std::string_view text, std::size_t limit = kMaxJsonDepth);

// Exactly one UTF-8 JSON value with white space around it, no byte-order mark, nested at most
// kMaxJsonDepth deep. Every JSON document the core reads, from a file or a server, goes
// through this rule. On refusal `fault` says why; `detail` gets the parser's own words for a
// syntax error.
std::optional<json> parse_json_document(std::string_view text, JsonFault& fault,
                                        std::string* detail = nullptr);

// Parses text under the document rule; nothing when it is refused.
std::optional<json> parse_json_text(std::string_view text);

// The whole file as one JSON value; nothing when it is missing, unreadable, not a regular file,
// or refused by the document rule.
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

// Parses an HTTP response body under the document rule; the failure text says why decoding
// failed.
Result<json> decode_json_body(std::string_view body);

// Compact text of a value that is safe even if it holds invalid UTF-8 (replaced by U+FFFD).
// Byte for byte what nlohmann's dump(-1) with the replace handler writes, in a fraction of the
// time for text full of control characters such as terminal output.
std::string compact_json(const ordered_json& value);
void append_compact_json(std::string& out, const ordered_json& value);

// Appends `text` as a quoted JSON string, as compact_json writes strings.
void append_json_string(std::string& out, std::string_view text);

}  // namespace velune
