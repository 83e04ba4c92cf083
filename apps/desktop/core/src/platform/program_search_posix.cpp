// Finding a program the POSIX way: the PATH rule, checked here before any child changes
// directory.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "common/text.hpp"
#include "platform/process.hpp"

namespace velune::platform {

namespace {

// The first executable regular file `name` in an absolute directory of the colon-separated
// `search`; empty and relative elements are skipped.
std::optional<std::string> search_directories(std::string_view search, const std::string& name) {
  for (;;) {
    const std::size_t colon = search.find(':');
    const std::string_view dir = search.substr(0, colon);
    if (dir.starts_with('/')) {
      std::string candidate(dir);
      if (candidate.back() != '/') candidate += '/';
      candidate += name;
      struct stat info {};
      if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
          ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    if (colon == std::string_view::npos) return std::nullopt;
    search.remove_prefix(colon + 1);
  }
}

}  // namespace

std::optional<std::string> find_on_path(const std::string& name) {
  // Names with a directory part are not looked up on PATH.
  if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  const char* search = std::getenv("PATH");
  if (!search) return std::nullopt;
  auto found = search_directories(search, name);
  if (!found) return std::nullopt;
  return lossy_utf8(*found);
}

Result<std::string> resolve_program(const std::string& program) {
  if (program.empty()) return os_error(ENOENT);
  if (program.find('\0') != std::string::npos) return os_error(EINVAL);
  if (program.find('/') != std::string::npos) {
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(program, ec);
    if (ec) return os_error(ec.value());
    return absolute.string();
  }
  const char* search = std::getenv("PATH");
  auto found = search_directories(search ? search : "/usr/local/bin:/usr/bin:/bin", program);
  if (!found) return os_error(ENOENT);
  return std::move(*found);
}

}  // namespace velune::platform
