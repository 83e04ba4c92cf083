#include "workspace/workspace.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>

#include "common/json_file.hpp"
#include "common/text.hpp"
#include "platform/app_dirs.hpp"
#include "platform/user_dirs.hpp"

namespace velune {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kDefaultDepth = 2;
constexpr int kEntriesPerDirectory = 200;

fs::path workspace_file() {
  return desk_data_dir() / "workspace.json";
}

bool is_pruned(std::string_view name) {
  return name.starts_with('.') || name == "target" || name == "node_modules";
}

struct Walk {
  std::uint32_t max_level;
  std::vector<std::string> listing;
  // The directories being read, outermost first: links are followed, and a link back to one
  // of them would otherwise repeat the tree below it at every level up to the maximum (two
  // such links double the listing per level).
  std::vector<std::pair<dev_t, ino_t>> open_dirs;
};

// Reads one directory with readdir, in the order the system delivers the entries.
Status walk_workspace(const std::string& dir, const std::string& relative, std::uint32_t level,
                      Walk& walk) {
  if (level > walk.max_level) return {};
  // An empty path is never read as the current directory, and a NUL would cut the path short.
  if (dir.empty()) return make_error(os_error_text(ENOENT));
  if (dir.find('\0') != std::string::npos) return make_error(os_error_text(EINVAL));
  DIR* handle = ::opendir(dir.c_str());
  if (!handle) return make_error(os_error_text(errno));
  std::unique_ptr<DIR, int (*)(DIR*)> closer(handle, ::closedir);
  struct stat self {};
  const bool known = ::fstat(::dirfd(handle), &self) == 0;
  const std::pair<dev_t, ino_t> id{self.st_dev, self.st_ino};
  if (known &&
      std::find(walk.open_dirs.begin(), walk.open_dirs.end(), id) != walk.open_dirs.end()) {
    return {};  // a cycle: the entry is listed, its content already is
  }
  if (known) walk.open_dirs.push_back(id);

  int examined = 0;
  while (examined < kEntriesPerDirectory) {
    errno = 0;
    const dirent* entry = ::readdir(handle);
    if (!entry) break;  // end, or an error for the rest of the directory
    const std::string_view raw = entry->d_name;
    if (raw == "." || raw == "..") continue;
    ++examined;
    const std::string name = lossy_utf8(raw);
    if (is_pruned(name)) continue;
    const std::string child_relative = relative.empty() ? name : relative + "/" + name;
    walk.listing.push_back(child_relative);

    const std::string child =
        dir.ends_with('/') ? dir + std::string(raw) : dir + "/" + std::string(raw);
    bool is_dir = entry->d_type == DT_DIR;
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      struct stat info {};
      // Relative to the open directory and following links.
      is_dir = ::fstatat(::dirfd(handle), entry->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
    }
    if (is_dir) {
      if (auto inner = walk_workspace(child, child_relative, level + 1, walk); !inner) {
        return inner;  // the whole walk fails: what it has open no longer matters
      }
    }
  }
  if (known) walk.open_dirs.pop_back();
  return {};
}

}  // namespace

std::string resolve_workspace_cwd() {
  std::optional<json> document;
  if (check_desk_data_dir(false)) document = read_json_file(workspace_file());
  if (const json* cwd = json_at(document, {"cwd"}); cwd && cwd->is_string()) {
    return cwd->get<std::string>();
  }
  if (auto home = platform::home_dir()) return path_text(*home);
  return {};
}

Status set_workspace_cwd(const std::string& cwd) {
  if (auto checked = check_desk_data_dir(true); !checked) return checked;
  return write_json_file(workspace_file(), json{{"cwd", cwd}});
}

Result<std::vector<std::string>> list_workspace_files(std::optional<std::uint32_t> depth) {
  Walk walk{depth.value_or(kDefaultDepth), {}};
  if (auto walked = walk_workspace(resolve_workspace_cwd(), "", 0, walk); !walked) {
    return std::move(walked).take_error();
  }
  return std::move(walk.listing);
}

}  // namespace velune
