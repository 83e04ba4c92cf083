/*
 * Turns a JSON value into text by walking it recursively and appending to one string that the
 * caller owns. String values and object keys in valid UTF-8 go through a table-driven escaper;
 * invalid ones, and scalars, go to nlohmann's dump. Both routes must spell alike, since one
 * document can mix them.
 */
#include "common/compact_json.hpp"

#include <array>

#include "common/text.hpp"

namespace velune {

namespace {

// How nlohmann escapes each byte of valid UTF-8: 0 raw, 'u' as \u00xx, else a two-character
// escape with this letter.
constexpr std::array<char, 256> kEscapes = [] {
  std::array<char, 256> table{};
  // Must run before the short escapes below, which overwrite five of these entries.
  for (std::size_t c = 0; c < 0x20; ++c) table[c] = 'u';
  table['"'] = '"';
  table['\\'] = '\\';
  table['\b'] = 'b';
  table['\f'] = 'f';
  table['\n'] = 'n';
  table['\r'] = 'r';
  table['\t'] = 't';
  return table;
}();

void append_escaped_utf8(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + text.size() + text.size() / 4 + 2);
  out += '"';
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const char escape = kEscapes[byte];
    if (escape == 0) continue;
    // Copies the raw bytes since the last escape: for ab\ncd, "ab" goes out at i = 2 and run
    // becomes 3, leaving "cd" for the append after the loop.
    out.append(text.data() + run, i - run);
    run = i + 1;
    if (escape == 'u') {
      const char sequence[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF]};
      out.append(sequence, sizeof sequence);
    } else {
      const char sequence[] = {'\\', escape};
      out.append(sequence, sizeof sequence);
    }
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  // The escaper copies bytes from 0x80 up unchecked, so invalid text must not reach it.
  if (is_valid_utf8_fast(text)) return append_escaped_utf8(out, text);
  out +=
      ordered_json(std::string(text)).dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

void append_compact_json(std::string& out, const ordered_json& value) {
  switch (value.type()) {
    case ordered_json::value_t::string:
      return append_json_string(out, value.get_ref<const std::string&>());
    case ordered_json::value_t::object: {
      out += '{';
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (it != value.begin()) out += ',';
        append_json_string(out, it.key());
        out += ':';
        append_compact_json(out, it.value());
      }
      out += '}';
      return;
    }
    case ordered_json::value_t::array: {
      out += '[';
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (it != value.begin()) out += ',';
        append_compact_json(out, *it);
      }
      out += ']';
      return;
    }
    default:  // numbers, booleans, null: nlohmann's own spelling
      out += value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
  }
}

std::string compact_json(const ordered_json& value) {
  std::string out;
  append_compact_json(out, value);
  return out;
}

}  // namespace velune
