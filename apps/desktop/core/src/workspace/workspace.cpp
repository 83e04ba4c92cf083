/*
 * Keeps the chosen workspace directory in a JSON file in the data directory and lists the files
 * below it.
 */
#include "workspace/workspace.hpp"

#include <algorithm>
#include <filesystem>

#include "common/json_file.hpp"
#include "common/text.hpp"
#include "platform/app_dirs.hpp"
#include "platform/user_dirs.hpp"
#include "workspace/workspace_walk.hpp"

namespace velune {

namespace fs = std::filesystem;

namespace {

// Levels count from 0 at the workspace itself, so 2 lists names as deep as "a/b/c".
constexpr std::uint32_t kDefaultDepth = 2;

fs::path workspace_file() {
  return desk_data_dir() / "workspace.json";
}

}  // namespace

std::string resolve_workspace_cwd() {
  std::optional<json> document;
  // A failed directory check skips the file, so the home directory answers instead.
  if (check_desk_data_dir(false)) document = read_json_file(workspace_file());
  if (const json* cwd = json_at(document, {"cwd"}); cwd && cwd->is_string()) {
    return cwd->get<std::string>();
  }
  if (auto home = platform::home_dir()) return path_text(*home);
  return {};
}

Status set_workspace_cwd(const std::string& cwd) {
  if (auto checked = check_desk_data_dir(true); !checked) return checked;
  // The whole document is replaced, and cwd is stored without checking that it exists.
  return write_json_file(workspace_file(), json{{"cwd", cwd}});
}

Result<std::vector<std::string>> list_workspace_files(std::optional<std::uint32_t> depth) {
  WorkspaceWalk walk{depth.value_or(kDefaultDepth), {}, {}};
  // An empty workspace path makes the walk fail with ENOENT rather than list the current
  // directory.
  if (auto walked = walk_workspace(resolve_workspace_cwd(), "", 0, walk); !walked) {
    return std::move(walked).take_error();
  }
  return std::move(walk.listing);
}

}  // namespace velune
