#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "common/text.hpp"
#include "common/text_windows.hpp"
#include "workspace/workspace_walk.hpp"

namespace velune {

namespace {

// The volume and file index of a directory, through any link to it.
std::optional<std::pair<std::uint64_t, std::uint64_t>> directory_identity(const std::wstring& dir) {
  HANDLE handle =
      CreateFileW(dir.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  if (!known) return std::nullopt;
  return std::pair<std::uint64_t, std::uint64_t>{
      info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

bool is_directory_entry(const WIN32_FIND_DATAW& entry, const std::wstring& path) {
  if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }
  // A link: what it leads to decides.
  const DWORD target = GetFileAttributesW(path.c_str());
  return target != INVALID_FILE_ATTRIBUTES && (target & FILE_ATTRIBUTE_DIRECTORY);
}

struct FindCloser {
  HANDLE handle;
  ~FindCloser() { FindClose(handle); }
};

}  // namespace

// Reads one directory with FindFirstFileEx, in the order the system delivers the entries.
Status walk_workspace(const std::string& dir, const std::string& relative, std::uint32_t level,
                      WorkspaceWalk& walk) {
  if (level > walk.max_level) return {};
  // An empty path is never read as the current directory, and a NUL would cut the path short.
  if (dir.empty()) return make_error(os_error_text(ENOENT));
  if (dir.find('\0') != std::string::npos) return make_error(os_error_text(EINVAL));
  std::wstring wide_dir = utf8_to_wide(dir);
  if (!wide_dir.ends_with(L'\\') && !wide_dir.ends_with(L'/')) wide_dir += L'\\';
  WIN32_FIND_DATAW entry{};
  const bool refused = walk.refuses_open && walk.refuses_open(dir);
  HANDLE find = refused ? INVALID_HANDLE_VALUE
                        : FindFirstFileExW((wide_dir + L"*").c_str(), FindExInfoBasic, &entry,
                                           FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD error = refused ? ERROR_ACCESS_DENIED : GetLastError();
    // Only the workspace itself must be readable: a folder below it that we may not open (the
    // profile folder's compatibility junctions, "Application Data" and the like, deny
    // listing) stays listed, unentered.
    if (level > 0) return {};
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      return make_error(os_error_text(ENOENT));
    }
    if (error == ERROR_DIRECTORY) return make_error(os_error_text(ENOTDIR));
    return make_error(win32_error_text(error));
  }
  FindCloser closer{find};
  const auto id = directory_identity(wide_dir);
  if (id && std::find(walk.open_dirs.begin(), walk.open_dirs.end(), *id) != walk.open_dirs.end()) {
    return {};  // a cycle: the entry is listed, its content already is
  }
  if (id) walk.open_dirs.push_back(*id);

  int examined = 0;
  for (bool more = true; more && examined < kEntriesPerDirectory;
       more = FindNextFileW(find, &entry) != 0) {
    const std::wstring raw = entry.cFileName;
    if (raw == L"." || raw == L"..") continue;
    ++examined;
    const std::string name = wide_to_utf8(raw);
    if (is_pruned(name)) continue;
    // Joined with the system's separator, as a Windows user writes a path ("docs\\notes.txt").
    const std::string child_relative = relative.empty() ? name : relative + "\\" + name;
    walk.listing.push_back(child_relative);
    if (is_directory_entry(entry, wide_dir + raw)) {
      const std::string child = wide_to_utf8(wide_dir + raw);
      if (auto inner = walk_workspace(child, child_relative, level + 1, walk); !inner) {
        return inner;  // the whole walk fails: what it has open no longer matters
      }
    }
  }
  if (id) walk.open_dirs.pop_back();
  return {};
}

}  // namespace velune
