// The file helpers of support/test_env.hpp that need no sandbox, so that every test program can
// have them.
#include <fstream>
#include <iterator>

#include "support/test_env.hpp"

namespace velune::testing {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  try {
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    // The buffer throws when the read itself fails: a /proc entry of a process that ended
    // between the listing and the read ("No such process").
    return {};
  }
}

}  // namespace velune::testing
