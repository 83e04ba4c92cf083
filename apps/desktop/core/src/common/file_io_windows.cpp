// Files on Windows. The user's folders there belong to the user through their ACLs, so the
// POSIX permission bits the callers pass have nothing to set: they are accepted and ignored.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "common/file_io.hpp"
#include "common/text.hpp"

namespace velune {

namespace fs = std::filesystem;

namespace {

// The same words as the Linux build where the two systems mean the same thing.
std::string error_text(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return os_error_text(ENOENT);
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return os_error_text(EACCES);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return os_error_text(ENOSPC);
    default:
      return win32_error_text(code);
  }
}

Error last_error() {
  return make_error(error_text(GetLastError()));
}

// Closes a file handle on every path out.
struct Handle {
  HANDLE value = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (value != INVALID_HANDLE_VALUE) CloseHandle(value);
  }
  bool close() {
    const bool closed = CloseHandle(std::exchange(value, INVALID_HANDLE_VALUE)) != 0;
    return closed;
  }
};

}  // namespace

Result<std::string> read_regular_file(const fs::path& path) {
  // Backup semantics opens a directory too, so that it is refused with the same words as on
  // Linux; sharing everything keeps a reader from blocking a writer's rename.
  Handle file{CreateFileW(path.c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
  if (file.value == INVALID_HANDLE_VALUE) return last_error();
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.value, &info)) {
    // Pipes and devices have no such information.
    return make_error("不是普通文件，而是设备");
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return make_error(os_error_text(EISDIR));
  if (GetFileType(file.value) != FILE_TYPE_DISK) return make_error("不是普通文件，而是设备");
  std::string bytes;
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.value, buffer, sizeof buffer, &got, nullptr)) return last_error();
    if (got == 0) break;
    bytes.append(buffer, got);
  }
  return bytes;
}

std::optional<std::string> read_file_bytes(const fs::path& path) {
  auto bytes = read_regular_file(path);
  if (!bytes) return std::nullopt;
  return std::move(bytes).value();
}

Status create_directories(const fs::path& dir, unsigned /*mode*/) {
  if (dir.empty()) return {};
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return {};
  fs::create_directories(dir, ec);
  if (fs::is_directory(dir)) return {};
  if (ec) return make_error(os_error_text(ec.value()));
  return make_error(os_error_text(ENOTDIR));
}

Status ensure_own_directory(const fs::path& dir, bool create, unsigned /*forbidden*/) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(dir, ec))) {
    if (!create) return {};
    return velune::create_directories(dir);
  }
  if (!fs::is_directory(dir, ec)) return make_error(os_error_text(ENOTDIR));
  return {};
}

namespace {

Status write_all(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) return last_error();
    bytes.remove_prefix(written);
  }
  return {};
}

// A new temporary file, never an existing one: a leftover entry at the name (not a directory)
// is removed, and the creation tried once more.
Result<HANDLE> open_new_temp(const fs::path& temp) {
  for (int attempt = 0;; ++attempt) {
    HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
    const DWORD error = GetLastError();
    if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt > 0) {
      return make_error(error_text(error));
    }
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(temp, ec))) return make_error(os_error_text(EISDIR));
    if (!DeleteFileW(temp.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) return last_error();
  }
}

}  // namespace

Status write_file_durably(const fs::path& target, const fs::path& temp, std::string_view bytes,
                          unsigned /*file_mode*/, unsigned dir_mode) {
  if (auto made = create_directories(target.parent_path(), dir_mode); !made) return made;
  auto opened = open_new_temp(temp);
  if (!opened) return std::move(opened).take_error();
  Handle file{opened.value()};
  Status written = write_all(file.value, bytes);
  if (written && !FlushFileBuffers(file.value)) written = last_error();
  if (!file.close() && written) written = last_error();
  if (!written) {
    // A half-written temporary file would only hold space (on a full disk, all of it).
    DeleteFileW(temp.c_str());
    return written;
  }
  // Write-through: the rename is on disk when this returns.
  if (!MoveFileExW(temp.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return last_error();
  }
  return {};
}

bool names_a_device(std::string_view file_name) {
  // The part before the first dot, without trailing spaces, in any case.
  std::string base(file_name.substr(0, file_name.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  std::transform(base.begin(), base.end(), base.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  });
  static constexpr std::string_view kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  if (std::find(std::begin(kDevices), std::end(kDevices), base) != std::end(kDevices)) return true;
  // COM0-COM9 and LPT0-LPT9, the digits ¹ ² ³ included.
  if (base.rfind("COM", 0) != 0 && base.rfind("LPT", 0) != 0) return false;
  const std::string_view number = std::string_view(base).substr(3);
  return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xC2\xB9" ||
         number == "\xC2\xB2" || number == "\xC2\xB3";
}

}  // namespace velune
