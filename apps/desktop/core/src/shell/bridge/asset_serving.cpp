// Serving an embedded asset: Brotli decoding, so not in the Windows build (no MinGW Brotli).
#include <brotli/decode.h>

#include <algorithm>

#include "shell/bridge/assets.hpp"

namespace velune::shell {

Result<ServedAsset> lookup_asset(std::span<const EmbeddedAsset> table,
                                 std::string_view request_path) {
  const std::string path = resolve_asset_path(table, request_path);
  if (path.empty()) return make_error("asset not found: " + std::string(request_path));
  // The search cannot miss: resolve_asset_path returns a non-empty path only after finding it in
  // this same table, so asset is dereferenced without a comparison to end().
  const auto asset = std::find_if(table.begin(), table.end(), [&path](const EmbeddedAsset& entry) {
    return entry.path == path;
  });
  auto bytes = brotli_decompress(asset->compressed, asset->size);
  if (!bytes) return make_error("asset " + path + " is damaged: " + bytes.error());
  // Typed from the decompressed bytes, before the next line moves them into the result.
  std::string mime = guess_mime_type(path, bytes.value());
  return ServedAsset{path, std::move(mime), std::move(bytes).value()};
}

Result<std::string> brotli_decompress(std::span<const std::uint8_t> compressed, std::size_t size) {
  std::string out(size, '\0');
  // The buffer's capacity going in, the bytes written coming out. Data longer than the recorded
  // size fails through the status; shorter data decodes with a smaller count, which the second
  // check catches.
  std::size_t decoded = size;
  const BrotliDecoderResult status = BrotliDecoderDecompress(
      compressed.size(), compressed.data(), &decoded, reinterpret_cast<std::uint8_t*>(out.data()));
  if (status != BROTLI_DECODER_RESULT_SUCCESS) return make_error("Brotli data does not decode");
  if (decoded != size) return make_error("decoded size differs from the recorded size");
  return out;
}

}  // namespace velune::shell
