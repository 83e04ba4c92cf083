/*
 * Keeps the workspace directory as the "cwd" string of a JSON file in the desk data directory, and
 * serves the calls that check, choose and list it. A path is checked only on its way into the
 * file; reading it back tests just that it is a string. Choosing a folder stores nothing: the
 * caller passes the answer on to be saved.
 */
#include "workspace/workspace.hpp"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <system_error>

#include "common/json_file.hpp"
#include "common/text.hpp"
#include "platform/app_dirs.hpp"
#include "platform/user_dirs.hpp"
#include "workspace/workspace_walk.hpp"

namespace velune {

namespace fs = std::filesystem;

namespace {

// Levels count from 0 at the workspace itself, so 2 still lists "a/b/c" but not "a/b/c/d".
constexpr std::uint32_t kDefaultDepth = 2;

fs::path workspace_file() {
  return desk_data_dir() / "workspace.json";
}

// The path `text` (UTF-8) names; nothing when it cannot name one on this system.
std::optional<fs::path> path_of(const std::string& text) {
  if (text.find('\0') != std::string::npos) return std::nullopt;
  try {
    // The char8_t string makes the path read the bytes as UTF-8 on every system; a failed
    // conversion throws.
    return fs::path(std::u8string(text.begin(), text.end()));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

Status check_workspace_dir(const std::string& cwd) {
  if (trim(cwd).empty()) return make_error("请填写工作区目录");
  if (cwd.starts_with('~')) {
    return make_error("工作区路径不会展开 ~，请填写完整路径：" + cwd);
  }
  const std::optional<fs::path> path = path_of(cwd);
  if (!path) return make_error("工作区路径含有无法使用的字符：" + lossy_utf8(cwd));
  if (!path->is_absolute()) return make_error("工作区路径须为完整路径：" + cwd);
  std::error_code error;
  const fs::file_status status = fs::status(*path, error);
  // Tested before `error`, which may be set for a missing path too.
  if (status.type() == fs::file_type::not_found) return make_error("工作区目录不存在：" + cwd);
  if (error) return make_error("无法读取工作区目录：" + cwd + "（" + error.message() + "）");
  if (status.type() != fs::file_type::directory) {
    return make_error("工作区路径不是文件夹：" + cwd);
  }
  return {};
}

std::string resolve_workspace_cwd() {
  std::optional<json> document;
  if (check_desk_data_dir(false)) document = read_json_file(workspace_file());
  if (const json* cwd = json_at(document, {"cwd"}); cwd && cwd->is_string()) {
    return cwd->get<std::string>();
  }
  if (auto home = platform::home_dir()) return path_text(*home);
  // The walk refuses an empty path, so listing then fails.
  return {};
}

Status set_workspace_cwd(const std::string& cwd) {
  if (auto usable = check_workspace_dir(cwd); !usable) return usable;
  if (auto checked = check_desk_data_dir(true); !checked) return checked;
  return write_json_file(workspace_file(), json{{"cwd", cwd}});
}

Result<std::optional<std::string>> choose_workspace_dir(const AppHandle& app,
                                                        const std::optional<std::string>& start) {
  if (!app.folders) return make_error("没有窗口，无法选择文件夹");
  // A promise cannot be copied; sharing it lets the callback be copied.
  auto chosen = std::make_shared<std::promise<std::optional<std::string>>>();
  auto answer = chosen->get_future();
  app.folders->choose_folder(
      start.value_or(resolve_workspace_cwd()),
      [chosen](std::optional<std::string> dir) { chosen->set_value(std::move(dir)); });
  // Blocks this thread until the callback has run, so the callback must not depend on this thread
  // being free.
  return answer.get();
}

Result<std::vector<std::string>> list_workspace_files(std::optional<std::uint32_t> depth) {
  WorkspaceWalk walk{depth.value_or(kDefaultDepth), {}, {}, {}};
  if (auto walked = walk_workspace(resolve_workspace_cwd(), "", 0, walk); !walked) {
    return std::move(walked).take_error();
  }
  return std::move(walk.listing);
}

}  // namespace velune
