/*
 * Screens text before the parser sees it: byte-order mark first, then UTF-8, then nesting depth.
 * The first check that fails decides the fault, and the text is not parsed. The parser's
 * exceptions are caught and become a syntax fault, so a refusal reaches the caller as an empty
 * optional.
 */
#include "common/json_document.hpp"

#include "common/text.hpp"

namespace velune {

bool json_nesting_exceeds(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // With limit 2, "[[]]" peaks at 2 and passes, while "[[[" returns true at the third bracket.
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // A stray closer at depth 0 is not counted, since the unsigned depth would wrap to a huge
      // value.
      --depth;
    }
  }
  return false;
}

std::optional<json> parse_json_document(std::string_view text, JsonFault& fault,
                                        std::string* detail) {
  fault = JsonFault::none;
  // nlohmann skips a byte-order mark on its own; the format does not allow one.
  if (text.starts_with("\xEF\xBB\xBF"))
    fault = JsonFault::byte_order_mark;
  else if (!is_valid_utf8(text))
    fault = JsonFault::invalid_utf8;
  else if (json_nesting_exceeds(text))
    fault = JsonFault::too_deep;
  if (fault != JsonFault::none) return std::nullopt;
  try {
    return json::parse(text);
  } catch (const json::exception& error) {
    fault = JsonFault::syntax;
    if (detail) *detail = error.what();
    return std::nullopt;
  }
}

std::optional<json> parse_json_text(std::string_view text) {
  JsonFault fault;
  return parse_json_document(text, fault);
}

}  // namespace velune
