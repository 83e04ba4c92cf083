#include "common/file_io.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/text.hpp"
#include "common/wording.hpp"

namespace velune {

namespace fs = std::filesystem;

namespace {

std::string file_type_text(mode_t mode) {
  if (S_ISDIR(mode)) return os_error_text(EISDIR);
  if (S_ISFIFO(mode)) return words(Message::not_regular_file_fifo);
  if (S_ISSOCK(mode)) return words(Message::not_regular_file_socket);
  if (S_ISCHR(mode) || S_ISBLK(mode)) return words(Message::not_regular_file_device);
  return words(Message::not_regular_file);
}

}  // namespace

namespace {

// Opens a regular file for reading; a FIFO would block us (O_NONBLOCK keeps the open itself
// from waiting), and a FIFO, socket or device is refused with our own words.
Result<int> open_regular(const fs::path& path, struct stat& info, bool* missing = nullptr) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const int error = errno;
    // A path below something that is not a directory names no file either.
    if (missing) *missing = error == ENOENT || error == ENOTDIR;
    return os_error(error);
  }
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return os_error(error);
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return make_error(ErrorKind::io, file_type_text(info.st_mode));
  }
  return fd;
}

// Reads `fd` to its end and closes it.
Result<std::string> read_to_end(int fd) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return os_error(error);
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

FileStamp stamp_of(const struct stat& info) {
  return FileStamp{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                   static_cast<std::uint64_t>(info.st_size),
                   std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec};
}

}  // namespace

Result<std::string> read_regular_file(const fs::path& path) {
  struct stat info {};
  auto fd = open_regular(path, info);
  if (!fd) return std::move(fd).take_error();
  return read_to_end(fd.value());
}

Result<FileSnapshot> read_file_snapshot(const fs::path& path) {
  struct stat info {};
  bool missing = false;
  auto fd = open_regular(path, info, &missing);
  if (!fd) {
    if (missing) return FileSnapshot{};
    return std::move(fd).take_error();
  }
  auto bytes = read_to_end(fd.value());
  if (!bytes) return std::move(bytes).take_error();
  return FileSnapshot{true, std::move(bytes).value(), stamp_of(info)};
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
    return os_error(errno);
  }
  if (!fs::is_directory(dir, ec)) return os_error(ENOTDIR);
  return {};
}

namespace {

std::string foreign_text(const fs::path& dir, uid_t owner) {
  return words(Message::foreign_directory, {path_text(dir), std::to_string(owner)});
}

}  // namespace

Status ensure_own_directory(const fs::path& dir, bool create, unsigned forbidden) {
  const mode_t wanted = 0777 & ~static_cast<mode_t>(forbidden);
  if (create) {
    if (auto made = velune::create_directories(dir.parent_path()); !made) return made;
    if (::mkdir(dir.c_str(), wanted) != 0 && errno != EEXIST) return os_error(errno);
  }
  struct stat link {};
  if (::lstat(dir.c_str(), &link) != 0) {
    if (errno == ENOENT && !create) return {};
    return os_error(errno);
  }
  // A link planted in a shared directory would lead our files wherever its maker chose.
  if (S_ISLNK(link.st_mode) && link.st_uid != ::geteuid())
    return make_error(ErrorKind::io, foreign_text(dir, link.st_uid));
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return os_error(errno);
  struct stat info {};
  Status checked;
  if (::fstat(fd, &info) != 0) {
    checked = os_error(errno);
  } else if (info.st_uid != ::geteuid()) {
    checked = make_error(ErrorKind::io, foreign_text(dir, info.st_uid));
  } else if ((info.st_mode & forbidden) != 0 &&
             ::fchmod(fd, info.st_mode & 07777 & ~forbidden) != 0) {
    checked = os_error(errno);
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
      return os_error(errno);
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

// A new temporary file for `target`, never an existing one and never through a link: a file,
// hard link or symbolic link planted at a name, or another writer's temporary file, is never
// written through, removed or renamed. Where the file system allows, the file has no name
// until it is complete (O_TMPFILE), so a writer that dies while writing leaves nothing behind.
struct Temporary {
  int fd = -1;
  std::string name;  // empty while the file has none
};

Result<Temporary> create_named_temp(const fs::path& target, mode_t mode) {
  const std::string prefix = temporary_prefix(target).string() + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix + temporary_suffix();
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) return Temporary{fd, std::move(name)};
    if (errno != EEXIST) return os_error(errno);
  }
  return os_error(EEXIST);
}

Result<Temporary> create_temp(const fs::path& target, mode_t mode) {
#ifdef O_TMPFILE
  const fs::path dir = target.parent_path();
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd >= 0) return Temporary{fd, {}};
  // Older file systems answer that they cannot; an error of the directory itself is ours.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return os_error(errno);
  }
#endif
  return create_named_temp(target, mode);
}

// Gives a finished unnamed temporary file a name of its own beside `target`: by its
// descriptor where we may (AT_EMPTY_PATH needs a privilege), else through /proc. False when
// the system allows neither: the caller writes a named file instead.
Result<bool> name_temp(Temporary& temp, const fs::path& target) {
  const std::string prefix = temporary_prefix(target).string() + ".";
  const std::string self = "/proc/self/fd/" + std::to_string(temp.fd);
  bool by_descriptor = true;
  for (int attempt = 0; attempt < 100;) {
    std::string name = prefix + temporary_suffix();
    const int linked =
        by_descriptor ? ::linkat(temp.fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH)
                      : ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
    if (linked == 0) {
      temp.name = std::move(name);
      return true;
    }
    if (errno == EEXIST) {
      ++attempt;
      continue;
    }
    if (errno != ENOENT && errno != EPERM && errno != EXDEV && errno != EINVAL) {
      return os_error(errno);
    }
    if (!by_descriptor) return false;
    by_descriptor = false;
  }
  return os_error(EEXIST);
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

// Writes the complete new content to a temporary file of its own, on disk, with a name.
Result<std::string> write_temp(const fs::path& target, std::string_view bytes, unsigned file_mode) {
  const mode_t mode = file_mode == 0 ? 0666 : static_cast<mode_t>(file_mode);
  for (bool named_only = false;; named_only = true) {
    auto created = named_only ? create_named_temp(target, mode) : create_temp(target, mode);
    if (!created) return std::move(created).take_error();
    Temporary temp = std::move(created).value();
    apply_mode_and_owner(temp.fd, target, file_mode);
    Status written = write_all(temp.fd, bytes);
    if (written && ::fsync(temp.fd) != 0) written = os_error(errno);
    bool unnamed = false;
    if (written && temp.name.empty()) {
      auto named = name_temp(temp, target);
      if (!named) written = std::move(named).take_error();
      unnamed = named && !named.value();
    }
    if (::close(temp.fd) != 0 && written) written = os_error(errno);
    if (!written) {
      // A half-written temporary file would only hold space (on a full disk, all of it).
      if (!temp.name.empty()) ::unlink(temp.name.c_str());
      return std::move(written).take_error();
    }
    if (!unnamed) return std::move(temp.name);
  }
}

// Removes temporary files of `target` that a writer which died left behind: ours by their
// name, regular files of our own, and older than any write takes. Another writer's file in
// use is never among them.
void remove_stale_temporaries(const fs::path& target) {
  const fs::path dir = target.parent_path();
  DIR* handle = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!handle) return;
  const auto now = std::chrono::system_clock::now();
  while (const dirent* entry = ::readdir(handle)) {
    if (!is_temporary_name_for(target, entry->d_name)) continue;
    struct stat info {};
    if (::fstatat(::dirfd(handle), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) continue;
    const auto modified = std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec);
    if (now - modified < kStaleTemporaryAge) continue;
    ::unlinkat(::dirfd(handle), entry->d_name, 0);
  }
  ::closedir(handle);
}

// Whether `target` is still the file `expected` describes: its content compared first, then
// (as the last step before the rename, so that the window left to another writer is as short as
// one system call) which file it is, its size and time.
bool still_unchanged(const fs::path& target, const FileSnapshot& expected) {
  auto now = read_file_snapshot(target);
  if (!now) return false;
  const FileSnapshot& current = now.value();
  if (current.exists != expected.exists) return false;
  if (current.exists && (current.stamp != expected.stamp || current.bytes != expected.bytes)) {
    return false;
  }
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0) return errno == ENOENT && !expected.exists;
  return expected.exists && stamp_of(info) == expected.stamp;
}

enum class Swap { done, displaced_another, unsupported, failed };

bool is_file(const std::string& name, const FileStamp& stamp, bool whole_stamp) {
  struct stat info {};
  if (::lstat(name.c_str(), &info) != 0) return false;
  const FileStamp found = stamp_of(info);
  return whole_stamp ? found == stamp : found.volume == stamp.volume && found.index == stamp.index;
}

// Exchanges the finished temporary file `name` with `target` (Linux's renameat2), then looks at
// what came out. The file read: it is removed, and the swap is done. Another writer's file:
// it is swapped back into place, so that nothing it wrote is lost, and our file is removed.
// A target read as missing that another writer has made meanwhile is left as it is, the same
// way.
// `errno` tells why when the answer is `failed`.
Swap swap_into_place(const std::string& name, const fs::path& target,
                     const FileSnapshot& expected) {
#ifdef RENAME_EXCHANGE
  if (!expected.exists) {
    // Nothing to exchange with: the name is taken only while it is still free, so that a file
    // another writer made meanwhile is never replaced.
    if (::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
      return Swap::done;
    }
    if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) return Swap::unsupported;
    const int error = errno;
    ::unlink(name.c_str());
    errno = error;
    return error == EEXIST ? Swap::displaced_another : Swap::failed;
  }
  struct stat ours {};
  if (::lstat(name.c_str(), &ours) != 0) return Swap::failed;
  if (::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
    if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) return Swap::unsupported;
    const int error = errno;
    ::unlink(name.c_str());
    errno = error;
    return Swap::failed;
  }
  if (is_file(name, expected.stamp, true)) {
    ::unlink(name.c_str());
    return Swap::done;
  }
  // Ours is in place of a newer file: put that one back.
  if (::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0 &&
      is_file(name, stamp_of(ours), false)) {
    ::unlink(name.c_str());
  } else {
    // A third writer meanwhile: what came out last is the newest, and goes back in place.
    ::rename(name.c_str(), target.c_str());
  }
  return Swap::displaced_another;
#else
  (void)name;
  (void)target;
  (void)expected;
  return Swap::unsupported;
#endif
}

Result<bool> replace(const fs::path& target, std::string_view bytes, const FileSnapshot* expected,
                     unsigned file_mode, unsigned dir_mode) {
  const fs::path dir = target.parent_path();
  if (auto made = create_directories(dir, dir_mode); !made) return std::move(made).take_error();
  auto temp = write_temp(target, bytes, file_mode);
  if (!temp) return std::move(temp).take_error();
  const std::string& name = temp.value();
  if (expected && !still_unchanged(target, *expected)) {
    ::unlink(name.c_str());
    return false;
  }
  if (expected) {
    // Between the last look and the rename another writer may still slip in. Swapping the
    // files instead of replacing one shows what was displaced: when it is not the file read,
    // it goes back into place and the edit is to be made again on it.
    const auto swapped = swap_into_place(name, target, *expected);
    if (swapped != Swap::unsupported) {
      if (swapped == Swap::failed) return os_error(errno);
      sync_directory(dir);
      if (swapped == Swap::displaced_another) return false;
      remove_stale_temporaries(target);
      return true;
    }
  }
  if (::rename(name.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(name.c_str());
    return os_error(error);
  }
  sync_directory(dir);
  remove_stale_temporaries(target);
  return true;
}

}  // namespace

Status write_file_durably(const fs::path& target, std::string_view bytes, unsigned file_mode,
                          unsigned dir_mode) {
  auto replaced = replace(target, bytes, nullptr, file_mode, dir_mode);
  if (!replaced) return std::move(replaced).take_error();
  return {};
}

Result<bool> replace_file_if_unchanged(const fs::path& target, std::string_view bytes,
                                       const FileSnapshot& expected, unsigned file_mode,
                                       unsigned dir_mode) {
  return replace(target, bytes, &expected, file_mode, dir_mode);
}

bool names_a_device(std::string_view) {
  return false;
}

}  // namespace velune
