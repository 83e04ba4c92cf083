/*
 * Finds the user's folders from environment variables, falling back to the password database for
 * the home and to fixed places below the home for the rest.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/user_dirs.hpp"

namespace velune::platform {

namespace fs = std::filesystem;

std::optional<fs::path> home_dir() {
  // An empty HOME counts as unset.
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
  // getpwuid_r keeps this safe to call from several threads.
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::string buffer(16384, '\0');
  // A user without an entry also returns 0, but leaves found null. The strings lie in buffer, so
  // the path is copied out before it goes.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && *found->pw_dir) {
    return fs::path(found->pw_dir);
  }
  return std::nullopt;
}

namespace {

std::optional<fs::path> xdg_dir(const char* variable, const char* fallback) {
  // The XDG rules ignore relative values.
  if (const char* value = std::getenv(variable); value && value[0] == '/') return fs::path(value);
  // The fallback must be relative: joining an absolute path would discard the home.
  if (auto home = home_dir()) return *home / fallback;
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> data_home() {
  return xdg_dir("XDG_DATA_HOME", ".local/share");
}

std::optional<fs::path> state_home() {
  return xdg_dir("XDG_STATE_HOME", ".local/state");
}

}  // namespace velune::platform
