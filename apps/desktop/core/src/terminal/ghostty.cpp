/*
 * Opens the velune CLI in a Ghostty window outside the app, and reports whether that terminal can
 * be found. A spawn looks up the terminal first, then settles the directory, resolves the CLI to a
 * program, and folds these into one command line. That line reaches /bin/sh as a single argument,
 * so the quoting of each path is what keeps spaces and quotes in it from being read as shell
 * syntax.
 */
#include "terminal/ghostty.hpp"

#include <cerrno>
#include <system_error>

#include "cli/paths.hpp"
#include "cli/process.hpp"
#include "common/text.hpp"
#include "platform/process.hpp"
#include "workspace/workspace.hpp"

namespace velune {

namespace fs = std::filesystem;

namespace {

constexpr const char* kBundleLocation = "/Applications/Ghostty.app/Contents/MacOS/ghostty";
constexpr const char* kLaunchMode = "外部 Ghostty 窗口";
constexpr const char* kExports =
    " && export VELUNE_DESK=1 && export QUINDO_CODE_ENTRYPOINT=velune-desk && ";

}  // namespace

ordered_json to_json(const GhosttyInfo& info) {
  ordered_json out;
  out["available"] = info.available;
  out["path"] = info.path ? ordered_json(*info.path) : ordered_json(nullptr);
  out["launchMode"] = info.launch_mode;
  return out;
}

std::optional<std::string> find_ghostty() {
  if (auto found = platform::find_on_path("ghostty")) return found;
  // With an error_code the check does not throw: a path that cannot be examined counts as not
  // found.
  std::error_code ec;
  if (fs::exists(kBundleLocation, ec)) return std::string(kBundleLocation);
  return std::nullopt;
}

GhosttyInfo get_ghostty_info() {
  auto path = find_ghostty();
  return GhosttyInfo{path.has_value(), path, kLaunchMode};
}

std::string shell_quote(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    // Nothing can be escaped inside single quotes, so the quoting closes, adds an escaped quote
    // and reopens: a'b becomes 'a'\''b', and an empty text becomes ''.
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  quoted += "'";
  return quoted;
}

std::string ghostty_command_line(const std::string& dir, const std::string& cli_path,
                                 const std::string& node) {
  const bool script = launch_extension(fs::path(cli_path)) == "js";
  // The && chain keeps the CLI from running elsewhere when cd fails. For a script, /w, /c.js and
  // /n give: cd '/w' && export ... && '/n' '/c.js'.
  return "cd " + shell_quote(dir) + kExports + (script ? shell_quote(node) + " " : "") +
         shell_quote(cli_path);
}

Status spawn_velune_ghostty(const AppHandle& app, const std::optional<std::string>& cwd) {
  const auto ghostty = find_ghostty();
  if (!ghostty) return make_error("未检测到 Ghostty");
  const std::string dir = cwd ? *cwd : resolve_workspace_cwd();
  // Programs are found here, not by the shell after its "cd" into the workspace.
  auto launch = resolved_cli_launch(locate_velune_cli(app));
  if (!launch) return std::move(launch).take_error();
  const auto& [program, leading] = launch.value();
  // With leading arguments, the program is the interpreter and the first argument is the script it
  // runs.
  const std::string command = leading.empty()
                                  ? ghostty_command_line(dir, path_text(program))
                                  : ghostty_command_line(dir, path_text(leading.front()), program);
  // A NUL would cut the command line short.
  if (command.find('\0') != std::string::npos) return make_error(os_error_text(EINVAL));

  // Inherits our streams, directory and environment, and is not waited for.
  return platform::launch_detached({*ghostty, "-e", "/bin/sh", "-lc", command});
}

}  // namespace velune
