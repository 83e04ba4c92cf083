#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "common/text.hpp"
#include "workspace/workspace_walk.hpp"

namespace velune {

// Reads one directory with readdir, in the order the system delivers the entries.
Status walk_workspace(const std::string& dir, const std::string& relative, std::uint32_t level,
                      WorkspaceWalk& walk) {
  if (level > walk.max_level) return {};
  // An empty path is never read as the current directory, and a NUL would cut the path short.
  if (dir.empty()) return make_error(os_error_text(ENOENT));
  if (dir.find('\0') != std::string::npos) return make_error(os_error_text(EINVAL));
  DIR* handle = nullptr;
  if (walk.refuses_open && walk.refuses_open(dir))
    errno = EACCES;
  else
    handle = ::opendir(dir.c_str());
  if (!handle) {
    // Only the workspace itself must be readable: a folder below it that we may not open
    // stays listed, unentered.
    if (level > 0) return {};
    return make_error(os_error_text(errno));
  }
  std::unique_ptr<DIR, int (*)(DIR*)> closer(handle, ::closedir);
  struct stat self {};
  const bool known = ::fstat(::dirfd(handle), &self) == 0;
  const std::pair<std::uint64_t, std::uint64_t> id{self.st_dev, self.st_ino};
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

}  // namespace velune
