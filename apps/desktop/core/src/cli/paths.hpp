#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/app_handle.hpp"
#include "common/result.hpp"

namespace velune {

// $XDG_DATA_HOME/Velune Desk (default ~/.local/share); "./Velune Desk" with no home at all.
std::filesystem::path desk_data_dir();

// desk_data_dir may lie in a directory others can write to (a shared XDG_DATA_HOME, or
// "./Velune Desk" without a home). Before its files are used: made owner-only when `create`
// is set, refused when it belongs to another user, kept free of group and other write
// permission. Readers treat a refusal as "no file"; writers answer it.
Status check_desk_data_dir(bool create);

// VELUNE_CONFIG_DIR (valid UTF-8, taken unchanged) or the home directory, joined with ".velune".
std::filesystem::path velune_config_dir();

// The copy of the CLI to run: VELUNE_BIN, the packaged copies, the development tree, or the
// bare name "velune". Never fails.
std::filesystem::path locate_velune_cli(const AppHandle& app);

// Value of an environment variable when it is set and valid UTF-8.
std::optional<std::string> env_text(const char* name);

struct CliLaunch {
  std::string program;
  std::vector<std::string> leading_args;
};

// Extension as the launch rule sees it: after the last "." of the last component, unless that
// "." leads the component or the component is "..".
std::string launch_extension(const std::filesystem::path& path);

// A path ending in ".js" (case-sensitive) runs under "node"; anything else runs itself.
CliLaunch cli_launch_for(const std::filesystem::path& cli);

}  // namespace velune
