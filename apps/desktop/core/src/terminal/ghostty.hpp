#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/app_handle.hpp"
#include "common/json.hpp"
#include "common/result.hpp"

namespace velune {

struct GhosttyInfo {
  bool available = false;
  std::optional<std::string> path;
  std::string launch_mode;
};

ordered_json to_json(const GhosttyInfo& info);

std::optional<std::string> find_ghostty();
GhosttyInfo get_ghostty_info();

// Single-quotes a text for a POSIX shell ('\'' for each quote inside).
std::string shell_quote(std::string_view text);

// The "sh -lc" command line that runs the CLI in `dir`; a script runs under `node`, which
// the caller passes as an absolute path (the shell would search for it inside `dir`).
std::string ghostty_command_line(const std::string& dir, const std::string& cli_path,
                                 const std::string& node = "node");

Status spawn_velune_ghostty(const AppHandle& app, const std::optional<std::string>& cwd);

}  // namespace velune
