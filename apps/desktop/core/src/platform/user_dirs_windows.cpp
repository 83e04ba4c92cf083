// The user's folders as the system's known folders, asked anew on each call.
#include <windows.h>
// After windows.h, which they need.
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/user_dirs.hpp"

namespace velune::platform {

namespace fs = std::filesystem;

namespace {

// KF_FLAG_DONT_VERIFY: the folder's path is the answer even before it has been created.
std::optional<fs::path> known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path);
  std::optional<fs::path> folder;
  if (SUCCEEDED(result) && path && *path) folder = fs::path(path);
  CoTaskMemFree(path);  // also owed when the call failed
  return folder;
}

}  // namespace

std::optional<fs::path> home_dir() {
  return known_folder(FOLDERID_Profile);
}

std::optional<fs::path> data_home() {
  return known_folder(FOLDERID_RoamingAppData);
}

std::optional<fs::path> state_home() {
  return known_folder(FOLDERID_LocalAppData);
}

}  // namespace velune::platform
