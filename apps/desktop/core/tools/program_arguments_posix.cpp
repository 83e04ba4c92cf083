#include "program_arguments.hpp"

namespace velune::tools {

std::vector<std::string> program_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace velune::tools
