// The Linux build's stored form of the page: Brotli.
#include <brotli/decode.h>

#include "shell/bridge/assets.hpp"

namespace velune::shell {

namespace {

Result<std::string> brotli_decompress(std::span<const std::uint8_t> compressed, std::size_t size) {
  std::string out(size, '\0');
  // Goes in as the room available and comes back as the number of bytes written.
  std::size_t decoded = size;
  const BrotliDecoderResult status = BrotliDecoderDecompress(
      compressed.size(), compressed.data(), &decoded, reinterpret_cast<std::uint8_t*>(out.data()));
  // Data that decodes to more than the recorded size fails here, as the buffer cannot grow.
  if (status != BROTLI_DECODER_RESULT_SUCCESS)
    return make_error(ErrorKind::invalid_data, "Brotli data does not decode");
  // Shorter data decodes successfully, so only this check catches it: 80 bytes where 100 were
  // recorded would otherwise leave 20 trailing zeros.
  if (decoded != size)
    return make_error(ErrorKind::invalid_data, "decoded size differs from the recorded size");
  return out;
}

}  // namespace

Result<std::string> decode_asset(const EmbeddedAsset& asset) {
  return brotli_decompress(asset.compressed, asset.size);
}

}  // namespace velune::shell
