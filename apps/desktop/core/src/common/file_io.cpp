#include "common/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/text.hpp"

namespace velune {

namespace fs = std::filesystem;

std::optional<std::string> read_file_bytes(const fs::path& path) {
  // Regular files only: a directory would make a stream throw, and a FIFO would block us.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

Status create_directories(const fs::path& dir, unsigned mode) {
  if (dir.empty()) return {};
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return {};
  const fs::path parent = dir.parent_path();
  if (!parent.empty() && parent != dir) {
    if (auto made = create_directories(parent, mode); !made) return made;
  }
  const mode_t wanted = mode == 0 ? 0777 : static_cast<mode_t>(mode);
  if (::mkdir(dir.c_str(), wanted) != 0 && errno != EEXIST) {
    return make_error(os_error_text(errno));
  }
  if (!fs::is_directory(dir, ec)) return make_error(os_error_text(ENOTDIR));
  return {};
}

namespace {

Status write_all(int fd, std::string_view bytes) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(os_error_text(errno));
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

void sync_directory(const fs::path& dir) {
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

Status write_file_durably(const fs::path& target, const fs::path& temp, std::string_view bytes,
                          unsigned file_mode, unsigned dir_mode) {
  const fs::path dir = target.parent_path();
  if (auto made = create_directories(dir, dir_mode); !made) return made;

  const mode_t mode = file_mode == 0 ? 0666 : static_cast<mode_t>(file_mode);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return make_error(os_error_text(errno));
  if (file_mode != 0) ::fchmod(fd, static_cast<mode_t>(file_mode));
  Status written = write_all(fd, bytes);
  if (written && ::fsync(fd) != 0) written = make_error(os_error_text(errno));
  if (::close(fd) != 0 && written) written = make_error(os_error_text(errno));
  if (!written) {
    // A half-written temporary file would only hold space (on a full disk, all of it).
    ::unlink(temp.c_str());
    return written;
  }

  if (::rename(temp.c_str(), target.c_str()) != 0) return make_error(os_error_text(errno));
  sync_directory(dir);
  return {};
}

}  // namespace velune
