#pragma once
// The page's files, embedded in the executable, and how a request path finds one. The Linux
// build stores them Brotli-compressed (asset_decoding_linux.cpp); the Windows build stores
// the bytes as they are (asset_decoding_windows.cpp): Debian has no Brotli for MinGW.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace velune::shell {

struct EmbeddedAsset {
  std::string_view path;                     // begins with "/"
  std::span<const std::uint8_t> compressed;  // the stored form
  std::size_t size;                          // after decoding
};

// The table generated at build time from apps/desktop/dist.
std::span<const EmbeddedAsset> embedded_assets();

struct ServedAsset {
  std::string path;  // the table entry that answered
  std::string mime_type;
  std::string bytes;
};

// Percent-decodes, turning invalid UTF-8 in the result into U+FFFD; a "%" not followed by two
// hex digits stays as it is.
std::string percent_decode_lossy(std::string_view text);

// The encoded path of a URI: after the authority, before any query or fragment.
std::string request_path_of_uri(std::string_view uri);

// The table entry a request path stands for: the name, name + ".html", name + "/index.html",
// then "/index.html". Empty when none of them exists.
std::string resolve_asset_path(std::span<const EmbeddedAsset> table, std::string_view request_path);

// The type of the web formats a module script and the page need, by name alone;
// "application/octet-stream" for any other name.
std::string mime_type_by_name(std::string_view name);

// MIME type from the name and the first bytes of the content: the system's content-type guess on
// Linux (asset_types_linux.cpp), a fixed table of what the page's build produces on Windows
// (asset_types_windows.cpp).
std::string guess_mime_type(std::string_view name, std::string_view bytes);

// Resolves, decodes and types the asset for a request path.
Result<ServedAsset> lookup_asset(std::span<const EmbeddedAsset> table,
                                 std::string_view request_path);

// The entry's bytes from their stored form (per system).
Result<std::string> decode_asset(const EmbeddedAsset& asset);

}  // namespace velune::shell
