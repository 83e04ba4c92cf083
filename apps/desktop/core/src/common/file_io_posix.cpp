#include "common/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/text.hpp"

namespace velune {

namespace fs = std::filesystem;

namespace {

std::string file_type_text(mode_t mode) {
  if (S_ISDIR(mode)) return os_error_text(EISDIR);
  if (S_ISFIFO(mode)) return "不是普通文件，而是命名管道（FIFO）";
  if (S_ISSOCK(mode)) return "不是普通文件，而是套接字";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "不是普通文件，而是设备";
  return "不是普通文件";
}

}  // namespace

Result<std::string> read_regular_file(const fs::path& path) {
  // Regular files only: a FIFO would block us (O_NONBLOCK keeps the open itself from waiting).
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return make_error(os_error_text(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return make_error(os_error_text(error));
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return make_error(file_type_text(info.st_mode));
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return make_error(os_error_text(error));
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

std::optional<std::string> read_file_bytes(const fs::path& path) {
  auto bytes = read_regular_file(path);
  if (!bytes) return std::nullopt;
  return std::move(bytes).value();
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

std::string foreign_text(const fs::path& dir, uid_t owner) {
  return "拒绝使用 " + path_text(dir) + "：它属于其他用户（uid " + std::to_string(owner) + "）";
}

}  // namespace

Status ensure_own_directory(const fs::path& dir, bool create, unsigned forbidden) {
  const mode_t wanted = 0777 & ~static_cast<mode_t>(forbidden);
  if (create) {
    if (auto made = velune::create_directories(dir.parent_path()); !made) return made;
    if (::mkdir(dir.c_str(), wanted) != 0 && errno != EEXIST)
      return make_error(os_error_text(errno));
  }
  struct stat link {};
  if (::lstat(dir.c_str(), &link) != 0) {
    if (errno == ENOENT && !create) return {};
    return make_error(os_error_text(errno));
  }
  // A link planted in a shared directory would lead our files wherever its maker chose.
  if (S_ISLNK(link.st_mode) && link.st_uid != ::geteuid())
    return make_error(foreign_text(dir, link.st_uid));
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return make_error(os_error_text(errno));
  struct stat info {};
  Status checked;
  if (::fstat(fd, &info) != 0) {
    checked = make_error(os_error_text(errno));
  } else if (info.st_uid != ::geteuid()) {
    checked = make_error(foreign_text(dir, info.st_uid));
  } else if ((info.st_mode & forbidden) != 0 &&
             ::fchmod(fd, info.st_mode & 07777 & ~forbidden) != 0) {
    checked = make_error(os_error_text(errno));
  }
  ::close(fd);
  return checked;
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

// Opens a new temporary file, never an existing one and never through a link: a file, hard
// link or symbolic link planted at the name is not written through. A leftover entry there
// (not a directory) is removed itself, and the open is tried once more.
Result<int> open_new_temp(const fs::path& temp, mode_t mode) {
  for (int attempt = 0;; ++attempt) {
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
    if (errno != EEXIST || attempt > 0) return make_error(os_error_text(errno));
    struct stat info {};
    if (::lstat(temp.c_str(), &info) != 0) continue;  // gone meanwhile
    if (S_ISDIR(info.st_mode)) return make_error(os_error_text(EISDIR));
    if (::unlink(temp.c_str()) != 0 && errno != ENOENT) return make_error(os_error_text(errno));
  }
}

// A replaced file keeps its permission bits and, where we may, its owner and group; a new
// file gets `file_mode`, or the umask default when that is 0.
void apply_mode_and_owner(int fd, const fs::path& target, unsigned file_mode) {
  struct stat existing {};
  const bool replacing = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  if (replacing && file_mode == 0) {
    if (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) {
      (void)::fchown(fd, existing.st_uid, existing.st_gid);  // refused unless we may
    }
    ::fchmod(fd, existing.st_mode & 0777);
  } else if (file_mode != 0) {
    ::fchmod(fd, static_cast<mode_t>(file_mode));
  }
}

}  // namespace

Status write_file_durably(const fs::path& target, const fs::path& temp, std::string_view bytes,
                          unsigned file_mode, unsigned dir_mode) {
  const fs::path dir = target.parent_path();
  if (auto made = create_directories(dir, dir_mode); !made) return made;

  const mode_t mode = file_mode == 0 ? 0666 : static_cast<mode_t>(file_mode);
  auto opened = open_new_temp(temp, mode);
  if (!opened) return std::move(opened).take_error();
  const int fd = opened.value();
  apply_mode_and_owner(fd, target, file_mode);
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

bool names_a_device(std::string_view) {
  return false;
}

}  // namespace velune
