/*
 * Gives the Windows answers for the system's name and program file names.
 */
#include "platform/system.hpp"

namespace velune::platform {

std::string_view system_name() {
  return "windows";
}

std::string program_file_name(std::string_view stem) {
  return std::string(stem) + ".exe";
}

}  // namespace velune::platform
