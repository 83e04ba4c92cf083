// The asset-path lookup: percent-decoding always yields valid UTF-8 and undoes percent-encoding,
// one trailing slash never changes the answer, and a lookup only ever names an entry of the
// table (never a file outside it, however many "..", "%2e" or NULs the path holds).
#include <brotli/encode.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/text.hpp"
#include "shell/bridge/assets.hpp"

namespace {

using velune::shell::EmbeddedAsset;

// Five small files compressed at start-up, laid out like the application's embedded assets; they
// include a root page, a nested index and a page with an extension, so that different kinds of
// path have something to match.
struct Table {
  std::vector<std::vector<std::uint8_t>> compressed;
  std::vector<EmbeddedAsset> entries;

  Table() {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kFiles{{
        {"/index.html", "<!doctype html><title>x</title>"},
        {"/assets/app.js", "export const a = 1;"},
        {"/assets/app.css", "body{}"},
        {"/docs.html", "<p>docs</p>"},
        {"/nested/index.html", "<p>nested</p>"},
    }};
    compressed.reserve(kFiles.size());
    for (const auto& [path, text] : kFiles) {
      std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()));
      // Capacity on the way in, compressed length on the way out, which is why the buffer is cut
      // to it afterwards.
      std::size_t size = out.size();
      if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                                 text.size(), reinterpret_cast<const std::uint8_t*>(text.data()),
                                 &size, out.data())) {
        std::abort();
      }
      out.resize(size);
      compressed.push_back(std::move(out));
      // The third value is the length before compression, for example 6 for "body{}".
      entries.push_back({path, compressed.back(), text.size()});
    }
  }
};

std::string percent_encode_all(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that the shift gives 0 to 15: byte 0xE4 becomes "%E4", where a negative char
  // would index before the table.
  for (const unsigned char c : bytes) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

bool in_table(const Table& table, std::string_view path) {
  for (const auto& entry : table.entries) {
    if (entry.path == path) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Table table;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const std::string decoded = velune::shell::percent_decode_lossy(input);
  if (!velune::is_valid_utf8(decoded)) std::abort();
  // Compared with the lossy form, not the input itself, because decoding replaces bytes that are
  // not valid UTF-8.
  if (velune::shell::percent_decode_lossy(percent_encode_all(input)) != velune::lossy_utf8(input)) {
    std::abort();
  }

  const std::string path = velune::shell::request_path_of_uri(input);
  const std::string resolved = velune::shell::resolve_asset_path(table.entries, path);
  if (!resolved.empty() && !in_table(table, resolved)) std::abort();
  // A path that already ends in a slash is left out: adding one would make two, and the rule
  // covers a single slash.
  if (!path.ends_with('/') &&
      velune::shell::resolve_asset_path(table.entries, path + "/") != resolved) {
    std::abort();
  }

  const auto served = velune::shell::lookup_asset(table.entries, path);
  // An empty resolved path means no match, so the lookup must succeed exactly when the path is not
  // empty.
  if (served.ok() != !resolved.empty()) std::abort();
  if (served.ok() && served.value().path != resolved) std::abort();
  return 0;
}
