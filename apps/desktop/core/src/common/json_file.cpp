/*
 * Reads and writes JSON files on top of the file helpers and the document rule. Both readers load
 * all the bytes and then parse them; one drops the reason for a failure, the other keeps it as
 * text. Writing serializes the whole value first, then goes through a temporary sibling. Lookups
 * walk a loaded document without copying it.
 */
#include "common/json_file.hpp"

#include "common/file_io.hpp"
#include "common/text.hpp"

namespace velune {

namespace fs = std::filesystem;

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
  // The replace handler writes U+FFFD for invalid UTF-8 inside a string, where the default handler
  // would throw.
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
  // With no keys the result is the document itself; either way it points into the caller's
  // document and must not outlive it.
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
