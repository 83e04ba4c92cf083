/*
 * Builds the data directory's path afresh on each call, and checks that same path for owner and
 * write permission before its files are used.
 */
#include "platform/app_dirs.hpp"

#include "common/file_io.hpp"
#include "platform/user_dirs.hpp"

namespace velune {

std::filesystem::path desk_data_dir() {
#ifdef _WIN32
  const auto base = platform::roaming_app_data();
#else
  const auto base = platform::data_home();
#endif
  return (base ? *base : std::filesystem::path(".")) / "Velune Desk";
}

Status check_desk_data_dir(bool create) {
  return ensure_own_directory(desk_data_dir(), create, 022);
}

}  // namespace velune
