#pragma once
// The one rule for every JSON document the core reads, from a file or a server.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace velune {

// Deepest nesting of arrays and objects accepted from outside. Writing, copying and comparing
// a value recurse once per level, so an unbounded document could exhaust a thread's stack.
inline constexpr std::size_t kMaxJsonDepth = 256;

// Why text was refused as a JSON document.
enum class JsonFault { none, byte_order_mark, invalid_utf8, too_deep, syntax };

// Whether arrays and objects in `text` nest deeper than `limit` (strings are skipped; text
// that is not JSON may be counted loosely, but such text is refused by the parser anyway).
bool json_nesting_exceeds(std::string_view text, std::size_t limit = kMaxJsonDepth);

// Exactly one UTF-8 JSON value with white space around it, no byte-order mark, nested at most
// kMaxJsonDepth deep. On refusal `fault` says why; `detail` gets the parser's own words for a
// syntax error.
std::optional<json> parse_json_document(std::string_view text, JsonFault& fault,
                                        std::string* detail = nullptr);

// Text whose only faults are its characters: bytes that are not UTF-8, or a "\\u" escape of a
// UTF-16 surrogate without its other half. `text` has each replaced by U+FFFD, so that what
// the text says (a request's id) can be read; `problem` says what was wrong, in words for the
// sender. Nothing when the text has no such fault.
struct RepairedJsonText {
  std::string text;
  std::string problem;
};
std::optional<RepairedJsonText> repair_json_characters(std::string_view text);

// Parses text that may carry a secret (a request with an API key) as json::parse does, but
// keeps the parser's own buffer from holding any string it read once parsing is done: that
// buffer is made large enough for the whole text before the first string that could be
// secret (so it never leaves an outgrown copy behind) and wiped after each string. Nothing
// when the text is not JSON.
std::optional<json> parse_json_wiping(std::string_view text);

// Parses text under the document rule; nothing when it is refused.
std::optional<json> parse_json_text(std::string_view text);

}  // namespace velune
