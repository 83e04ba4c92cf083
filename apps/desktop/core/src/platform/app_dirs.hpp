#pragma once

#include <filesystem>

namespace velune {

// $XDG_DATA_HOME/Velune Desk (default ~/.local/share); "./Velune Desk" with no home at all.
std::filesystem::path desk_data_dir();

}  // namespace velune
