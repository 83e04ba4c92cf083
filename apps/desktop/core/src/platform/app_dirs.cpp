/*
 * Names the application's data directory, relative to the working directory when there is no data
 * home, and checks it.
 */
#include "platform/app_dirs.hpp"

#include "common/file_io.hpp"
#include "platform/user_dirs.hpp"

namespace velune {

std::filesystem::path desk_data_dir() {
  const auto base = platform::data_home();
  return (base ? *base : std::filesystem::path(".")) / "Velune Desk";
}

Status check_desk_data_dir(bool create) {
  // Octal 022 is the write bits of group and other.
  return ensure_own_directory(desk_data_dir(), create, 022);
}

}  // namespace velune
