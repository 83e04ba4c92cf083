// read_json_file's parser on arbitrary bytes: never crashes, and whatever it accepts is written
// back by write_json_file's serializer into text that parses to the same value.
#include <cstdint>
#include <cstdlib>

#include "common/json_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto value = velune::parse_json_text(bytes);
  if (!value) return 0;
  const std::string text = velune::pretty_json(*value);
  const auto again = velune::parse_json_text(text);
  if (!again || *again != *value) std::abort();
  return 0;
}
