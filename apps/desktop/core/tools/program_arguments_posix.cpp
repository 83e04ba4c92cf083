/*
 * Copies argv as it stands and reads descriptor 0 directly.
 */
#include <unistd.h>

#include "program_arguments.hpp"

namespace velune::tools {

std::vector<std::string> program_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

long read_standard_input(char* data, unsigned size) {
  for (;;) {
    const long got = ::read(0, data, size);
    // EINTR means a signal came before any data, so the read is retried.
    if (got >= 0 || errno != EINTR) return got;
  }
}

}  // namespace velune::tools
