/*
 * Reads and writes JSON files, with parsing left to the document rule and the disk work to the
 * file helpers. Writes first follow symbolic links to the final path, so that the target is
 * addressed rather than the link. For a guarded update, read_json_snapshot records the resolved
 * path and the bytes it parsed, and write_json_file_if_unchanged hands both back for comparison
 * when replacing the file.
 */
#include "common/json_file.hpp"

#include <cerrno>

#include "common/file_io.hpp"
#include "common/text.hpp"
#include "common/wording.hpp"

namespace velune {

namespace fs = std::filesystem;

// An unreadable file and a refused document both come back as nothing; read_json_file_checked
// tells them apart.
std::optional<json> read_json_file(const fs::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return std::nullopt;
  return parse_json_text(*bytes);
}

namespace {

std::string fault_text(JsonFault fault) {
  switch (fault) {
    case JsonFault::byte_order_mark:
      return words(Message::json_byte_order_mark);
    case JsonFault::invalid_utf8:
      return words(Message::json_invalid_utf8);
    case JsonFault::too_deep:
      return words(Message::json_too_deep, {std::to_string(kMaxJsonDepth)});
    default:
      return words(Message::json_invalid);
  }
}

}  // namespace

Result<json> read_json_file_checked(const fs::path& path) {
  auto bytes = read_regular_file(path);
  if (!bytes) return std::move(bytes).take_error();
  JsonFault fault;
  auto document = parse_json_document(bytes.value(), fault);
  if (!document) return make_error(ErrorKind::invalid_data, fault_text(fault));
  return std::move(*document);
}

// With the replace handler, a string that is not valid UTF-8 is written with U+FFFD; the default
// handler would make dump throw.
std::string pretty_json(const json& value) {
  return value.dump(2, ' ', /*ensure_ascii=*/false, json::error_handler_t::replace);
}

fs::path temp_sibling(const fs::path& path) {
  return temporary_prefix(path);
}

// Follows links one at a time, and a path that does not exist ends the walk as a valid result, so
// a new file can be created. A cycle such as a to b to a runs out of hops and gives ELOOP.
Result<fs::path> resolve_written_path(const fs::path& path) {
  // As many links in a row as the system itself follows.
  constexpr int kMaxLinks = 40;
  fs::path resolved = path;
  for (int hops = 0; hops < kMaxLinks; ++hops) {
    std::error_code ec;
    const auto status = fs::symlink_status(resolved, ec);
    if (ec || !fs::is_symlink(status)) {
      // Checked only after at least one link was followed, to name both the link and its target in
      // the error. A bare file name has an empty parent, which stands for the current directory.
      if (hops > 0 &&
          !fs::is_directory(resolved.parent_path().empty() ? fs::path(".") : resolved.parent_path(),
                            ec)) {
        return make_error(ErrorKind::not_found, words(Message::link_target_directory_missing,
                                                      {path_text(path), path_text(resolved)}));
      }
      return resolved;
    }
    fs::path next = fs::read_symlink(resolved, ec);
    if (ec) return os_error(ec.value());
    // A relative target counts from the link's own directory: a/x.json pointing to ../b/y.json
    // becomes a/../b/y.json.
    resolved = next.is_absolute() ? next : resolved.parent_path() / next;
  }
  return os_error(ELOOP);
}

Status write_json_file(const fs::path& path, const json& value) {
  auto file = resolve_written_path(path);
  if (!file) return std::move(file).take_error();
  return write_file_durably(file.value(), pretty_json(value));
}

Result<JsonSnapshot> read_json_snapshot(const fs::path& path) {
  auto file = resolve_written_path(path);
  if (!file) return std::move(file).take_error();
  auto read = read_file_snapshot(file.value());
  if (!read) return std::move(read).take_error();
  JsonSnapshot snapshot{std::move(file).value(), std::move(read).value(), std::nullopt};
  // A missing file is a success with no document, whereas a file that holds refused JSON is an
  // error and yields no snapshot to write back with.
  if (!snapshot.snapshot.exists) return snapshot;
  JsonFault fault;
  snapshot.document = parse_json_document(snapshot.snapshot.bytes, fault);
  if (!snapshot.document) return make_error(ErrorKind::invalid_data, fault_text(fault));
  return snapshot;
}

Result<bool> write_json_file_if_unchanged(const JsonSnapshot& read, const json& value) {
  return replace_file_if_unchanged(read.file, pretty_json(value), read.snapshot);
}

// Walks one object member per key. The result points into `document` and lasts no longer than it;
// no keys gives the document itself, and a member holding JSON null gives a non-null pointer.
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
