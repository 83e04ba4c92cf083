#pragma once

#include <filesystem>
#include <optional>

namespace velune::platform {

// Read from the environment or the system on every call: nothing is cached.

// The user's home (HOME, else the password database); on Windows the profile folder
// (FOLDERID_Profile).
std::optional<std::filesystem::path> home_dir();

#ifdef _WIN32
// The known folders FOLDERID_RoamingAppData and FOLDERID_LocalAppData.
std::optional<std::filesystem::path> roaming_app_data();
std::optional<std::filesystem::path> local_app_data();
#else
// XDG_DATA_HOME, else ~/.local/share.
std::optional<std::filesystem::path> data_home();
// XDG_STATE_HOME, else ~/.local/state.
std::optional<std::filesystem::path> state_home();
#endif

}  // namespace velune::platform
