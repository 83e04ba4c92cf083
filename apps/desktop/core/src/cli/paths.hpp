#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/app_handle.hpp"
#include "common/result.hpp"

namespace velune {

// VELUNE_CONFIG_DIR (valid UTF-8, taken unchanged) or the home directory, joined with ".velune".
std::filesystem::path velune_config_dir();

// The copy of the CLI to run: VELUNE_BIN, the packaged copies, the development tree, or the
// bare name "velune". Never fails.
std::filesystem::path locate_velune_cli(const AppHandle& app);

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
