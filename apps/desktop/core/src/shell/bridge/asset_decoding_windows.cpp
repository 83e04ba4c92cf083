// The Windows build's stored form of the page: the bytes as they are (no Brotli for MinGW).
#include "shell/bridge/assets.hpp"

namespace velune::shell {

Result<std::string> decode_asset(const EmbeddedAsset& asset) {
  if (asset.compressed.size() != asset.size) {
    return make_error("stored size differs from the recorded size");
  }
  return std::string(reinterpret_cast<const char*>(asset.compressed.data()),
                     asset.compressed.size());
}

}  // namespace velune::shell
