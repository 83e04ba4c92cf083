/*
 * Turns text into JSON values under two regimes and mends text whose characters are at fault. The
 * strict path checks the raw bytes for a mark, bad UTF-8 and deep nesting before nlohmann builds
 * anything, and reports the first fault found. The wiping path instead drives nlohmann's SAX
 * interface through a wrapper that clears the parser's string buffer after each key and string
 * value. The repair path only rewrites text and never parses it, so its result can still be
 * refused as JSON.
 */
#include "common/json_document.hpp"

#include "common/text.hpp"

namespace velune {

// Counts open brackets in one pass without recursion, so hostile depth costs no stack. With a
// limit of 2, "[[],[]]" peaks at 2 and passes, while "[[[" reaches 3 and returns at once. Bytes of
// multi-byte UTF-8 characters are all above 0x7F and cannot be mistaken for a bracket or quote.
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
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // The depth test in the condition above keeps a stray closing bracket from wrapping the
      // unsigned count below zero.
      --depth;
    }
  }
  return false;
}

std::optional<json> parse_json_document(std::string_view text, JsonFault& fault,
                                        std::string* detail) {
  // Reset first because callers pass an uninitialised `fault`. `detail` is written only for a
  // syntax fault.
  fault = JsonFault::none;
  // nlohmann skips a byte-order mark on its own; the format does not allow one.
  if (text.starts_with("\xEF\xBB\xBF"))
    fault = JsonFault::byte_order_mark;
  else if (!is_valid_utf8(text))
    fault = JsonFault::invalid_utf8;
  else if (json_nesting_exceeds(text))
    fault = JsonFault::too_deep;
  if (fault != JsonFault::none) return std::nullopt;
  // The base exception is caught because not every refusal is a parse_error: a number such as
  // 1e999 raises out_of_range.
  try {
    return json::parse(text);
  } catch (const json::exception& error) {
    fault = JsonFault::syntax;
    if (detail) *detail = error.what();
    return std::nullopt;
  }
}

namespace {

// Reads exactly four hex digits of either case, shifting four bits per digit: "D83D" grows as 0xD,
// 0xD8, 0xD83, 0xD83D. Too few characters or any other character gives nothing.
std::optional<unsigned> hex4(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    value <<= 4;
    if (c >= '0' && c <= '9')
      value |= static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      value |= static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      value |= static_cast<unsigned>(c - 'A' + 10);
    else
      return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<RepairedJsonText> repair_json_characters(std::string_view text) {
  RepairedJsonText repaired;
  if (!is_valid_utf8(text)) {
    repaired.text = lossy_utf8(text);
    repaired.problem = "not valid UTF-8";
  } else {
    repaired.text = std::string(text);
  }
  // Escapes of lone surrogates, inside strings only.
  std::string& out = repaired.text;
  std::string lone;
  bool in_string = false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const char c = out[i];
    if (!in_string) {
      in_string = c == '"';
      continue;
    }
    if (c == '"') {
      in_string = false;
    } else if (c == '\\' && i + 1 < out.size()) {
      // Stepping over the second character keeps an escaped quote from ending the string, and an
      // escaped backslash followed by "ud800" from being read as a surrogate escape.
      if (out[i + 1] != 'u') {
        ++i;  // a two-character escape
        continue;
      }
      const auto unit = hex4(out, i + 2);
      // A malformed escape is left as it is, for the parser to refuse.
      if (!unit) continue;
      const bool high = *unit >= 0xD800 && *unit <= 0xDBFF;
      const bool low = *unit >= 0xDC00 && *unit <= 0xDFFF;
      if (high && out.compare(i + 6, 2, "\\u") == 0) {
        const auto next = hex4(out, i + 8);
        if (next && *next >= 0xDC00 && *next <= 0xDFFF) {
          i += 11;  // a whole pair
          continue;
        }
      }
      if (high || low) {
        if (lone.empty()) lone = out.substr(i, 6);
        // The replacement is also six characters long, so later positions do not shift and the
        // step of 5 below stays right.
        out.replace(i, 6, "\\ufffd");
      }
      i += 5;
    }
  }
  if (!lone.empty()) {
    if (!repaired.problem.empty()) repaired.problem += ", and ";
    repaired.problem += "a string holds " + lone +
                        ", half of a UTF-16 surrogate pair without its other half, which is no "
                        "character";
  }
  if (repaired.problem.empty()) return std::nullopt;
  return repaired;
}

namespace {

void wipe_string(std::string& text) {
  volatile char* data = text.data();
  for (std::size_t i = 0; i < text.capacity(); ++i) data[i] = 0;
}

// The DOM builder of nlohmann, with the parser's string buffer reserved and wiped.
class WipingSax {
 public:
  // The false turns off the builder's exceptions, so a parse error is recorded and shows up
  // through is_errored().
  WipingSax(json& result, std::size_t reserve) : m_dom(result, false), m_reserve(reserve) {}

  bool null() { return m_dom.null(); }
  bool boolean(bool value) { return m_dom.boolean(value); }
  bool number_integer(json::number_integer_t value) { return m_dom.number_integer(value); }
  bool number_unsigned(json::number_unsigned_t value) { return m_dom.number_unsigned(value); }
  bool number_float(json::number_float_t value, const std::string& text) {
    return m_dom.number_float(value, text);
  }
  bool string(std::string& value) {
    // The builder must copy the text before settle() zeroes it; the same order holds in key().
    const bool ok = m_dom.string(value);
    settle(value);
    return ok;
  }
  bool binary(json::binary_t& value) { return m_dom.binary(value); }
  bool start_object(std::size_t size) { return m_dom.start_object(size); }
  bool key(std::string& value) {
    const bool ok = m_dom.key(value);
    settle(value);
    return ok;
  }
  bool end_object() { return m_dom.end_object(); }
  bool start_array(std::size_t size) { return m_dom.start_array(size); }
  bool end_array() { return m_dom.end_array(); }
  bool parse_error(std::size_t at, const std::string& token, const json::exception& error) {
    return m_dom.parse_error(at, token, error);
  }
  bool is_errored() const { return m_dom.is_errored(); }

 private:
  // `buffer` is the parser's own: wiped, and from the first string on large enough for any.
  void settle(std::string& buffer) {
    wipe_string(buffer);
    // Growing frees the old block, so the wipe has to come first. The whole text's length suffices
    // because no JSON escape decodes to more bytes than it occupies.
    if (buffer.capacity() < m_reserve) buffer.reserve(m_reserve);
  }

  nlohmann::detail::json_sax_dom_parser<json> m_dom;
  std::size_t m_reserve;
};

}  // namespace

// The byte-order mark and depth checks of parse_json_document do not run here.
std::optional<json> parse_json_wiping(std::string_view text) {
  json result;
  WipingSax sax(result, text.size());
  const bool parsed = json::sax_parse(text, &sax);
  // A failed parse can leave a partly built value in `result`, which is dropped here.
  if (!parsed || sax.is_errored() || result.is_discarded()) return std::nullopt;
  return result;
}

std::optional<json> parse_json_text(std::string_view text) {
  JsonFault fault;
  return parse_json_document(text, fault);
}

}  // namespace velune
