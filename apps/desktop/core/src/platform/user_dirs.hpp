#pragma once

#include <filesystem>
#include <optional>

namespace velune::platform {

// Read from the environment or the system on every call: nothing is cached.

// The user's home (HOME, else the password database); on Windows the profile folder
// (FOLDERID_Profile).
std::optional<std::filesystem::path> home_dir();

// Where applications keep the user's data: XDG_DATA_HOME, else ~/.local/share; on Windows the
// known folder FOLDERID_RoamingAppData.
std::optional<std::filesystem::path> data_home();
// Where applications keep what they record about their own runs: XDG_STATE_HOME, else
// ~/.local/state; on Windows the known folder FOLDERID_LocalAppData.
std::optional<std::filesystem::path> state_home();

}  // namespace velune::platform
