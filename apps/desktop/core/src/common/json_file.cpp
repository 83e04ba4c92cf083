#include "common/json_file.hpp"

#include "common/file_io.hpp"
#include "common/text.hpp"

namespace velune {

namespace fs = std::filesystem;

std::optional<json> parse_json_text(std::string_view text) {
  // nlohmann skips a byte-order mark on its own; the file format does not allow one.
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
  if (!is_valid_utf8(text)) return std::nullopt;
  json value = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::optional<json> read_json_file(const fs::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return std::nullopt;
  return parse_json_text(*bytes);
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

}  // namespace velune
