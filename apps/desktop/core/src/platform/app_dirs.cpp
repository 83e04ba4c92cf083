#include "platform/app_dirs.hpp"

#include "platform/user_dirs.hpp"

namespace velune {

std::filesystem::path desk_data_dir() {
  const auto base = platform::data_home();
  return (base ? *base : std::filesystem::path(".")) / "Velune Desk";
}

}  // namespace velune
