/*
 * Finds the CLI's configuration directory and the copy of the CLI to run, and turns that path into
 * a program with leading arguments. The environment overrides win over what is derived from the
 * application's directories or the home directory. The path from locate_velune_cli() is meant for
 * cli_launch_for(), which picks the launch form by extension alone and does not touch the disk.
 */
#include "cli/paths.hpp"

#include "common/env.hpp"
#include "common/text.hpp"
#include "platform/system.hpp"
#include "platform/user_dirs.hpp"

namespace velune {

namespace fs = std::filesystem;

fs::path velune_config_dir() {
  if (auto dir = env_text("VELUNE_CONFIG_DIR")) return utf8_path(*dir) / ".velune";
  const auto home = platform::home_dir();
  // Without a home directory the result is the relative path ".velune".
  return (home ? *home : fs::path()) / ".velune";
}

namespace {

bool path_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);  // follows links; a directory counts
}

}  // namespace

fs::path locate_velune_cli(const AppHandle& app) {
  // Returned without an existence check, so a wrong override is not replaced by a packaged copy.
  if (auto bin = env_text("VELUNE_BIN")) return utf8_path(*bin);
  std::vector<fs::path> candidates;
  if (app.executable_dir) {
    candidates.push_back(*app.executable_dir / "velune" / "dist" / "cli.js");
    candidates.push_back(*app.executable_dir / "resources" / "velune" / "dist" / "cli.js");
  }
  if (app.resource_dir) {
    candidates.push_back(*app.resource_dir / "velune" / "dist" / "cli.js");
    candidates.push_back(*app.resource_dir / "bin" / platform::program_file_name("velune"));
  }
  if (!app.project_dir.empty()) {
    // The ".." pieces stay as written, not resolved.
    candidates.push_back(app.project_dir / ".." / ".." / ".." / "bundles" / "velune" / "dist" /
                         "cli.js");
  }
  // The first existing candidate wins, so the order of the pushes above is the priority.
  for (const auto& candidate : candidates) {
    if (path_exists(candidate)) return candidate;
  }
  return fs::path("velune");
}

std::string launch_extension(const fs::path& path) {
  // The last named component: trailing separators and "." components do not count.
  std::string name;
  for (const auto& component : path) {
    const std::string piece = path_string(component);
    if (piece.empty() || piece == ".") continue;
    name = piece;
  }
  if (name.empty() || name == ".." || name == "/") return {};
  const auto dot = name.rfind('.');
  // "/a/cli.js/" gives "js", while ".js" and "cli" give nothing.
  if (dot == std::string::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

CliLaunch cli_launch_for(const fs::path& cli) {
  if (launch_extension(cli) == "js") return CliLaunch{"node", {path_string(cli)}};
  return CliLaunch{path_string(cli), {}};
}

}  // namespace velune
