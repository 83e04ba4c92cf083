/*
 * Turns a request path into the bytes and MIME type of an embedded file. The path is
 * percent-decoded and tried against the table under several names; the entry found is then
 * decoded, and its type is guessed from its name and decoded bytes. The functions share no state:
 * the table is passed in by the caller.
 */
#include "shell/bridge/assets.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "common/text.hpp"

namespace velune::shell {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Compares paths exactly, case included; the pointer refers into the caller's table.
const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> table, std::string_view path) {
  auto it = std::find_if(table.begin(), table.end(),
                         [path](const EmbeddedAsset& asset) { return asset.path == path; });
  return it == table.end() ? nullptr : &*it;
}

}  // namespace

std::string percent_decode_lossy(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The bound requires two characters after the "%". "%2F" gives 2 * 16 + 15 = 47, a slash.
    // Decoding is done once, so "%2541" becomes "%41".
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        bytes.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    bytes.push_back(text[i]);
  }
  return lossy_utf8(bytes);
}

std::string request_path_of_uri(std::string_view uri) {
  std::size_t start = 0;
  if (const auto scheme_end = uri.find("://"); scheme_end != std::string_view::npos) {
    const std::size_t authority = scheme_end + 3;
    start = uri.find_first_of("/?#", authority);
    // Nothing follows the authority; resolve_asset_path takes the empty path as the index page.
    if (start == std::string_view::npos) return "";
  }
  std::string_view rest = uri.substr(start);
  return std::string(rest.substr(0, rest.find_first_of("?#")));
}

std::string resolve_asset_path(std::span<const EmbeddedAsset> table,
                               std::string_view request_path) {
  std::string_view trimmed = request_path;
  // One slash is dropped, and before decoding, so an encoded "%2F" at the end stays.
  if (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  std::string name = percent_decode_lossy(trimmed);
  if (name.empty())
    name = "index.html";
  else if (name.front() == '/')
    name.erase(0, 1);

  const std::string base = "/" + name;
  // For "/docs/" this tries "/docs", "/docs.html", "/docs/index.html" and "/index.html". An
  // unknown name thus gets the index page, and the result is empty only if that is absent too.
  for (const std::string& candidate :
       {base, base + ".html", base + "/index.html", std::string("/index.html")}) {
    if (find_asset(table, candidate)) return candidate;
  }
  return "";
}

Result<ServedAsset> lookup_asset(std::span<const EmbeddedAsset> table,
                                 std::string_view request_path) {
  const std::string path = resolve_asset_path(table, request_path);
  if (path.empty()) return make_error("asset not found: " + std::string(request_path));
  // The dereference relies on resolve_asset_path returning only paths it found in this same table.
  auto bytes = decode_asset(*find_asset(table, path));
  if (!bytes) return make_error("asset " + path + " is damaged: " + bytes.error());
  // Must run before the next line moves the bytes away.
  std::string mime = guess_mime_type(path, bytes.value());
  return ServedAsset{path, std::move(mime), std::move(bytes).value()};
}

// Types the module loader insists on, whatever the system's MIME database says or lacks.
std::string mime_type_by_name(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".wasm", "application/wasm"},
  }};
  for (const auto& [extension, type] : kTypes) {
    if (name.ends_with(extension)) return std::string(type);
  }
  return "application/octet-stream";
}

}  // namespace velune::shell
