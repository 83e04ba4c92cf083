// The parts of the file functions that are the same on every system.
#include "common/file_io.hpp"

namespace velune {

namespace fs = std::filesystem;

std::optional<std::string> read_file_bytes(const fs::path& path) {
  auto bytes = read_regular_file(path);
  if (!bytes) return std::nullopt;
  return std::move(bytes).value();
}

}  // namespace velune
