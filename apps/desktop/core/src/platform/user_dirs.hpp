#pragma once

#include <filesystem>
#include <optional>

namespace velune::platform {

// Read from the environment on every call: nothing is cached.

// The user's home (HOME, else the password database).
std::optional<std::filesystem::path> home_dir();
// XDG_DATA_HOME, else ~/.local/share.
std::optional<std::filesystem::path> data_home();
// XDG_STATE_HOME, else ~/.local/state.
std::optional<std::filesystem::path> state_home();

}  // namespace velune::platform
