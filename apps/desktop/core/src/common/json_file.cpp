#include "common/json_file.hpp"

#include <glib.h>

#include <array>

#include "common/file_io.hpp"
#include "common/text.hpp"

namespace velune {

namespace fs = std::filesystem;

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

std::optional<json> read_json_file(const fs::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return std::nullopt;
  return parse_json_text(*bytes);
}

namespace {

std::string fault_text(JsonFault fault) {
  switch (fault) {
    case JsonFault::byte_order_mark:
      return "文件以字节顺序标记（BOM）开头";
    case JsonFault::invalid_utf8:
      return "文件不是有效的 UTF-8 文本";
    case JsonFault::too_deep:
      return "JSON 嵌套超过 " + std::to_string(kMaxJsonDepth) + " 层";
    default:
      return "文件不是有效的 JSON";
  }
}

}  // namespace

Result<json> read_json_file_checked(const fs::path& path) {
  auto bytes = read_regular_file(path);
  if (!bytes) return std::move(bytes).take_error();
  JsonFault fault;
  auto document = parse_json_document(bytes.value(), fault);
  if (!document) return make_error(fault_text(fault));
  return std::move(*document);
}

std::string pretty_json(const json& value) {
  return value.dump(2, ' ', /*ensure_ascii=*/false, json::error_handler_t::replace);
}

fs::path temp_sibling(const fs::path& path) {
  fs::path temp = path;
  temp.replace_extension("tmp");
  return temp;
}

Status write_json_file(const fs::path& path, const json& value) {
  return write_file_durably(path, temp_sibling(path), pretty_json(value));
}

const json* json_at(const json& document, std::initializer_list<std::string_view> keys) {
  const json* node = &document;
  for (std::string_view key : keys) {
    if (!node->is_object()) return nullptr;
    const auto it = node->find(key);
    if (it == node->end()) return nullptr;
    node = &*it;
  }
  return node;
}

const json* json_at(const std::optional<json>& document,
                    std::initializer_list<std::string_view> keys) {
  return document ? json_at(*document, keys) : nullptr;
}

Result<json> decode_json_body(std::string_view body) {
  JsonFault fault;
  std::string detail;
  if (auto document = parse_json_document(body, fault, &detail)) return std::move(*document);
  switch (fault) {
    case JsonFault::byte_order_mark:
      detail = "a byte-order mark precedes the JSON value";
      break;
    case JsonFault::invalid_utf8:
      detail = "the body is not valid UTF-8";
      break;
    case JsonFault::too_deep:
      detail = "arrays and objects nest deeper than " + std::to_string(kMaxJsonDepth) + " levels";
      break;
    default:
      break;
  }
  return make_error("error decoding response body: " + detail);
}

namespace {

// How nlohmann escapes each byte of valid UTF-8: 0 raw, 'u' as \u00xx, else a two-character
// escape with this letter.
constexpr std::array<char, 256> kEscapes = [] {
  std::array<char, 256> table{};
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

bool valid_utf8(std::string_view text) {
  // GLib's check is the fast one but refuses NUL bytes, which are valid UTF-8.
  return g_utf8_validate_len(text.data(), text.size(), nullptr) || is_valid_utf8(text);
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  if (valid_utf8(text)) return append_escaped_utf8(out, text);
  out += ordered_json(std::string(text)).dump(-1, ' ', false, ordered_json::error_handler_t::replace);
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
