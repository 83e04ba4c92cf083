// Files on Windows. The user's folders there belong to the user through their ACLs, so the
// POSIX permission bits the callers pass have nothing to set: they are accepted and ignored.
#include <windows.h>
// After windows.h, which it needs.
#include <winternl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "common/file_io.hpp"
#include "common/handle_io_windows.hpp"
#include "common/text.hpp"
#include "common/text_windows.hpp"
#include "common/wording.hpp"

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

ErrorKind error_kind(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return ErrorKind::not_found;
    default:
      return ErrorKind::io;
  }
}

Error last_error() {
  const DWORD code = GetLastError();
  return make_error(error_kind(code), error_text(code));
}

// Closes a file handle on every path out.
struct Handle {
  HANDLE value = INVALID_HANDLE_VALUE;
  Handle() = default;
  explicit Handle(HANDLE handle) : value(handle) {}
  Handle(Handle&& other) noexcept : value(std::exchange(other.value, INVALID_HANDLE_VALUE)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      close();
      value = std::exchange(other.value, INVALID_HANDLE_VALUE);
    }
    return *this;
  }
  ~Handle() { close(); }
  bool close() {
    if (value == INVALID_HANDLE_VALUE) return true;
    return CloseHandle(std::exchange(value, INVALID_HANDLE_VALUE)) != 0;
  }
};

}  // namespace

namespace {

// Opens a regular file for reading. Backup semantics opens a directory too, so that it is
// refused with the same words as on Linux; sharing everything keeps a reader from blocking a
// writer's rename.
Result<HANDLE> open_regular(const fs::path& path, BY_HANDLE_FILE_INFORMATION& info,
                            bool* missing = nullptr) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (missing) *missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return make_error(error_kind(error), error_text(error));
  }
  Handle owned{file};
  if (!GetFileInformationByHandle(file, &info)) {
    // Pipes and devices have no such information.
    return make_error(ErrorKind::io, words(Message::not_regular_file_device));
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return os_error(EISDIR);
  if (GetFileType(file) != FILE_TYPE_DISK)
    return make_error(ErrorKind::io, words(Message::not_regular_file_device));
  owned.value = INVALID_HANDLE_VALUE;
  return file;
}

// Reads what is left of an open file; the handle stays open.
Result<std::string> read_rest(HANDLE file) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) return last_error();
    if (got == 0) break;
    bytes.append(buffer, got);
  }
  return bytes;
}

Result<std::string> read_to_end(HANDLE handle) {
  Handle file{handle};
  return read_rest(file.value);
}

FileStamp stamp_of(const BY_HANDLE_FILE_INFORMATION& info) {
  return FileStamp{
      info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
      (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow,
      static_cast<std::int64_t>((std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                info.ftLastWriteTime.dwLowDateTime) *
          100};
}

}  // namespace

Result<std::string> read_regular_file(const fs::path& path) {
  BY_HANDLE_FILE_INFORMATION info{};
  auto file = open_regular(path, info);
  if (!file) return std::move(file).take_error();
  return read_to_end(file.value());
}

Result<FileSnapshot> read_file_snapshot(const fs::path& path) {
  BY_HANDLE_FILE_INFORMATION info{};
  bool missing = false;
  auto file = open_regular(path, info, &missing);
  if (!file) {
    if (missing) return FileSnapshot{};
    return std::move(file).take_error();
  }
  auto bytes = read_to_end(file.value());
  if (!bytes) return std::move(bytes).take_error();
  return FileSnapshot{true, std::move(bytes).value(), stamp_of(info)};
}

Status create_directories(const fs::path& dir, unsigned /*mode*/) {
  if (dir.empty()) return {};
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return {};
  fs::create_directories(dir, ec);
  if (fs::is_directory(dir)) return {};
  if (ec) return os_error(ec.value());
  return os_error(ENOTDIR);
}

Status ensure_own_directory(const fs::path& dir, bool create, unsigned /*forbidden*/) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(dir, ec))) {
    if (!create) return {};
    return velune::create_directories(dir);
  }
  if (!fs::is_directory(dir, ec)) return os_error(ENOTDIR);
  return {};
}

namespace {

// A new temporary file of this writer's own for `target`, never an existing one: a file or
// another writer's temporary file at a name is never written through, removed or renamed.
Result<std::pair<HANDLE, fs::path>> open_new_temp(const fs::path& target) {
  const std::wstring prefix = temporary_prefix(target).wstring() + L".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path name = prefix + utf8_to_wide(temporary_suffix());
    // DELETE access for the rename through this handle; sharing everything, so that once the
    // file is in place nobody is kept from opening it before the handle is closed.
    HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE | DELETE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) return std::pair{file, std::move(name)};
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      return make_error(error_kind(error), error_text(error));
    }
  }
  return make_error(error_kind(ERROR_FILE_EXISTS), error_text(ERROR_FILE_EXISTS));
}

// Removes temporary files of `target` that a writer which died left behind: ours by their
// name, plain files, and older than any write takes. Another writer's file in use is never
// among them.
void remove_stale_temporaries(const fs::path& target) {
  std::error_code ec;
  fs::directory_iterator it(target.parent_path().empty() ? fs::path(".") : target.parent_path(),
                            ec);
  if (ec) return;
  const auto now = fs::file_time_type::clock::now();
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    if (!is_temporary_name_for(target, wide_to_utf8(it->path().filename().wstring()))) continue;
    if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    const auto modified = it->last_write_time(ec);
    if (ec || now - modified < kStaleTemporaryAge) continue;
    DeleteFileW(it->path().c_str());
  }
}

// What move_into_place answers when the target changed while it waited.
constexpr DWORD kTargetChanged = ERROR_FILE_EXISTS;

// The rename through a handle that replaces a file even while others hold it open (each with
// FILE_SHARE_DELETE, as Node and our own readers open it): Windows 10 1709 and later, on NTFS.
// The header's enumeration only names it for later targets.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD kRenameReplaceIfExists = 0x1;
constexpr DWORD kRenamePosixSemantics = 0x2;

// Set once a system or file system has refused the rename above: from then on only the classic
// one is asked for.
std::atomic<bool> posix_rename_refused{false};

// Whether a refusal of the rename above only says that it is not known here (older systems,
// FAT and network volumes, Wine).
bool rename_unsupported(DWORD error) {
  return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
         error == ERROR_INVALID_FUNCTION || error == ERROR_CALL_NOT_IMPLEMENTED;
}

// Renames the file open as `file` (with DELETE access) to `target`: one call, with nothing
// opened or looked up on the way (MoveFileEx opens the source again, and under Wine the target
// too, which widens the moment in which another writer can slip in). `replace` false refuses
// (ERROR_ALREADY_EXISTS) when a file has the name. `held` is the target as last checked, held
// open: the POSIX rename replaces it so held, the classic rename only once it is closed.
bool rename_over(HANDLE file, const std::wstring& target, bool replace, Handle& held) {
  const std::size_t name_bytes = target.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(offsetof(FILE_RENAME_INFO, FileName) + name_bytes +
                                    sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name_bytes);
  std::memcpy(info->FileName, target.c_str(), name_bytes + sizeof(wchar_t));
  const auto size = static_cast<DWORD>(buffer.size());
  if (!posix_rename_refused.load(std::memory_order_relaxed)) {
    // The union of ReplaceIfExists and Flags starts the structure.
    const DWORD flags = replace ? kRenameReplaceIfExists | kRenamePosixSemantics : 0;
    std::memcpy(buffer.data(), &flags, sizeof flags);
    if (SetFileInformationByHandle(file, kFileRenameInfoEx, info, size)) return true;
    const DWORD error = GetLastError();
    if (!rename_unsupported(error)) {
      SetLastError(error);
      return false;
    }
    posix_rename_refused.store(true, std::memory_order_relaxed);
    std::memset(buffer.data(), 0, sizeof(DWORD));
  }
  held.close();
  info->ReplaceIfExists = replace ? TRUE : FALSE;
  return SetFileInformationByHandle(file, FileRenameInfo, info, size) != 0;
}

// Whether the file at `target` is still the one `expected` describes (the same stamp and
// content, or still missing). When it is, `held` (if given) keeps it open, with full sharing,
// until the rename: a classic rename of another writer cannot replace it meanwhile.
bool still_unchanged(const fs::path& target, const FileSnapshot& expected, Handle* held = nullptr) {
  BY_HANDLE_FILE_INFORMATION info{};
  bool missing = false;
  auto opened = open_regular(target, info, &missing);
  if (!opened) return missing && !expected.exists;
  Handle file{opened.value()};
  if (!expected.exists || stamp_of(info) != expected.stamp) return false;
  auto bytes = read_rest(file.value);
  if (!bytes || bytes.value() != expected.bytes) return false;
  if (held) *held = std::move(file);
  return true;
}

// The entries of one directory, asked for by name: which file a name stands for now, learnt
// without opening that file (an open, even a reader's, holds off the classic rename of another
// writer, which then gets in the moment it is closed).
class DirectoryEntries {
 public:
  explicit DirectoryEntries(const fs::path& dir)
      : m_dir(CreateFileW(dir.empty() ? L"." : dir.c_str(), FILE_LIST_DIRECTORY | SYNCHRONIZE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)) {}

  // The number of the file that `name` stands for now: 0 when there is none, nothing when the
  // system cannot say. Only compared with another answer of the same kind: a directory's
  // numbers need not be spelt as an open file's are (ReFS).
  std::optional<std::uint64_t> entry(const std::wstring& name) {
    static const auto query = reinterpret_cast<QueryDirectory>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryDirectoryFile")));
    if (!query || m_dir.value == INVALID_HANDLE_VALUE) return std::nullopt;
    std::wstring mask_text = name;
    UNICODE_STRING mask{static_cast<USHORT>(mask_text.size() * sizeof(wchar_t)),
                        static_cast<USHORT>(mask_text.size() * sizeof(wchar_t)), mask_text.data()};
    alignas(8) unsigned char buffer[sizeof(FILE_ID_BOTH_DIR_INFO) + 512 * sizeof(wchar_t)];
    IO_STATUS_BLOCK io{};
    const NTSTATUS status = query(m_dir.value, nullptr, nullptr, nullptr, &io, buffer,
                                  sizeof buffer, FileIdBothDirectoryInformation, TRUE, &mask, TRUE);
    if (status == kNoSuchFile || status == kNoMoreFiles) return 0;
    if (status != 0) return std::nullopt;
    FILE_ID_BOTH_DIR_INFO found;
    std::memcpy(&found, buffer, sizeof found);
    const auto id = static_cast<std::uint64_t>(found.FileId.QuadPart);
    // File systems without such numbers answer 0 or -1.
    if (id == 0 || id == ~std::uint64_t{0}) return std::nullopt;
    return id;
  }

 private:
  using QueryDirectory = NTSTATUS(NTAPI*)(HANDLE, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK, PVOID,
                                          ULONG, FILE_INFORMATION_CLASS, BOOLEAN, PUNICODE_STRING,
                                          BOOLEAN);
  static constexpr NTSTATUS kNoSuchFile = static_cast<NTSTATUS>(0xC000000F);
  static constexpr NTSTATUS kNoMoreFiles = static_cast<NTSTATUS>(0x80000006);
  Handle m_dir;
};

// The last look before a rename: whether `target` is still the file `expected` describes. Where
// the POSIX rename works, the file is held open (`held`) from this look through the rename, so
// that no classic rename can replace it in between. Elsewhere the look ends with the directory's
// entry for the name, the moment before the rename, compared with the entry seen before the
// content was: another writer's rename that the comparison held off gets in as soon as the file
// is closed, and is seen there.
bool still_in_place(const fs::path& target, const FileSnapshot& expected, DirectoryEntries& dir,
                    Handle& held) {
  if (!posix_rename_refused.load(std::memory_order_relaxed) || !expected.exists) {
    return still_unchanged(target, expected, expected.exists ? &held : nullptr);
  }
  const std::wstring name = target.filename().wstring();
  const auto before = dir.entry(name);
  if (!still_unchanged(target, expected)) return false;
  if (!before) return true;
  const auto now = dir.entry(name);
  return !now || *now == *before;
}

// Renames the finished temporary file, open as `file`, over the target. `expected`, when given,
// is looked at again before every try (still_in_place), and a file missing then must still be
// missing: a file replaced or made meanwhile is not replaced (kTargetChanged answers that it
// changed). A file that someone holds open cannot be replaced by the classic rename (nor by the
// POSIX one when they did not share deleting): a reader (the CLI, another Desk) holds it for a
// moment, so the rename is tried again for a while, as Node's own tools do. A rename within one
// volume is on disk as soon as the system's journal has it: MoveFileEx's write-through only
// concerns moves made as a copy.
DWORD move_into_place(HANDLE file, const fs::path& target, const FileSnapshot* expected) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(target, ec);
  const std::wstring name = (ec ? target : absolute).wstring();
  const bool replace = !expected || expected->exists;
  std::optional<DirectoryEntries> dir;
  if (expected) dir.emplace(target.parent_path());
  Handle held;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (DWORD pause_ms = 1;; pause_ms = std::min<DWORD>(pause_ms * 2, 50)) {
    if (expected && !still_in_place(target, *expected, *dir, held)) return kTargetChanged;
    if (rename_over(file, name, replace, held)) return ERROR_SUCCESS;
    const DWORD error = GetLastError();
    held.close();
    if (!replace && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)) {
      return kTargetChanged;
    }
    if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) ||
        std::chrono::steady_clock::now() > give_up) {
      return error;
    }
    Sleep(pause_ms);
  }
}

Result<bool> replace(const fs::path& target, std::string_view bytes, const FileSnapshot* expected,
                     unsigned dir_mode) {
  if (auto made = create_directories(target.parent_path(), dir_mode); !made) {
    return std::move(made).take_error();
  }
  auto opened = open_new_temp(target);
  if (!opened) return std::move(opened).take_error();
  // Kept open until it is renamed into place: the rename is then made through this handle.
  Handle file{opened.value().first};
  const fs::path& temp = opened.value().second;
  const auto discard = [&] {
    file.close();
    DeleteFileW(temp.c_str());
  };
  Status written;
  if (!write_whole(file.value, bytes) || !FlushFileBuffers(file.value)) written = last_error();
  if (!written) {
    // A half-written temporary file would only hold space (on a full disk, all of it).
    discard();
    return std::move(written).take_error();
  }
  const DWORD error = move_into_place(file.value, target, expected);
  if (error != ERROR_SUCCESS) {
    discard();
    if (expected && error == kTargetChanged) return false;
    return make_error(error_kind(error), error_text(error));
  }
  // Closed at once: until then the classic rename of another writer cannot replace the file.
  if (!file.close()) return last_error();
  remove_stale_temporaries(target);
  return true;
}

}  // namespace

Status write_file_durably(const fs::path& target, std::string_view bytes, unsigned /*file_mode*/,
                          unsigned dir_mode) {
  auto replaced = replace(target, bytes, nullptr, dir_mode);
  if (!replaced) return std::move(replaced).take_error();
  return {};
}

Result<bool> replace_file_if_unchanged(const fs::path& target, std::string_view bytes,
                                       const FileSnapshot& expected, unsigned /*file_mode*/,
                                       unsigned dir_mode) {
  return replace(target, bytes, &expected, dir_mode);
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
