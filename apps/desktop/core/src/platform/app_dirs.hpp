#pragma once

#include <filesystem>

#include "common/result.hpp"

namespace velune {

// $XDG_DATA_HOME/Velune Desk (default ~/.local/share); on Windows the roaming application-data
// folder joined with "Velune Desk". "./Velune Desk" when there is no such folder at all.
std::filesystem::path desk_data_dir();

// desk_data_dir may lie in a directory others can write to (a shared XDG_DATA_HOME, or
// "./Velune Desk" without a home). Before its files are used: made owner-only when `create`
// is set, refused when it belongs to another user, kept free of group and other write
// permission. Readers treat a refusal as "no file"; writers answer it.
Status check_desk_data_dir(bool create);

}  // namespace velune
