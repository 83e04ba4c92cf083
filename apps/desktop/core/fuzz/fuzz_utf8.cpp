// Lossy UTF-8 decoding: the result is always valid UTF-8, valid input comes back unchanged, and
// decoding in two pieces with the incomplete tail carried over equals decoding the whole.
#include <cstdint>
#include <cstdlib>

#include "common/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t split = data[0] % size;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  const std::string whole = velune::lossy_utf8(bytes);
  if (!velune::is_valid_utf8(whole)) std::abort();
  if (velune::is_valid_utf8(bytes) && whole != bytes) std::abort();

  const std::string_view first = bytes.substr(0, std::min(split, bytes.size()));
  const std::size_t keep = velune::utf8_complete_prefix(first);
  if (keep > first.size() || first.size() - keep > 3) std::abort();
  const std::string carried =
      std::string(first.substr(keep)) + std::string(bytes.substr(first.size()));
  const std::string pieces =
      velune::lossy_utf8(first.substr(0, keep)) + velune::lossy_utf8(carried);
  if (pieces != whole) std::abort();
  return 0;
}
