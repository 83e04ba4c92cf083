// How a Windows child is found and what environment it gets: the program resolved to an
// absolute path here (find_on_path shows the same one), and the merged environment block.
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "common/text.hpp"
#include "common/text_windows.hpp"
#include "platform/process.hpp"
#include "platform/process_windows.hpp"

namespace velune::platform {

namespace fs = std::filesystem;

Error win32_error(unsigned long code, ErrorKind otherwise) {
  ErrorKind kind = otherwise;
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) kind = ErrorKind::not_found;
  if (code == ERROR_INVALID_PARAMETER) kind = ErrorKind::invalid_argument;
  return make_error(kind, win32_error_text(code));
}

Error last_win32_error() {
  return win32_error(GetLastError());
}

namespace {

std::optional<std::wstring> env_wide(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  const DWORD written = GetEnvironmentVariableW(name, value.data(), size);
  if (written == 0 || written >= size) return std::nullopt;
  value.resize(written);
  return value;
}

std::vector<std::wstring> split_list(std::wstring_view list) {
  std::vector<std::wstring> items;
  while (!list.empty()) {
    const std::size_t semicolon = list.find(L';');
    std::wstring item(list.substr(0, semicolon));
    // PATH entries may be quoted to hold a semicolon; the quotes are not part of the name.
    std::erase(item, L'"');
    if (!item.empty()) items.push_back(std::move(item));
    if (semicolon == std::wstring_view::npos) break;
    list.remove_prefix(semicolon + 1);
  }
  return items;
}

// PATH, or without it the system folders; only absolute entries count, so a relative or empty
// entry never makes the directory a child happens to run in part of the search.
std::vector<fs::path> search_directories() {
  std::vector<fs::path> dirs;
  if (auto path = env_wide(L"PATH")) {
    for (auto& entry : split_list(*path)) {
      fs::path dir(std::move(entry));
      if (dir.is_absolute()) dirs.push_back(std::move(dir));
    }
    return dirs;
  }
  wchar_t buffer[MAX_PATH];
  if (const UINT n = GetSystemDirectoryW(buffer, MAX_PATH); n > 0 && n < MAX_PATH)
    dirs.emplace_back(std::wstring(buffer, n));
  if (const UINT n = GetWindowsDirectoryW(buffer, MAX_PATH); n > 0 && n < MAX_PATH)
    dirs.emplace_back(std::wstring(buffer, n));
  return dirs;
}

// A name with an extension is tried as written first; then each PATHEXT suffix.
std::vector<std::wstring> candidate_names(const std::wstring& name) {
  std::vector<std::wstring> names;
  if (fs::path(name).has_extension()) names.push_back(name);
  const auto extensions = env_wide(L"PATHEXT");
  for (const auto& ext : split_list(extensions ? *extensions : L".COM;.EXE;.BAT;.CMD"))
    names.push_back(name + ext);
  return names;
}

std::optional<fs::path> search_program(const std::wstring& name) {
  const auto names = candidate_names(name);
  for (const auto& dir : search_directories()) {
    for (const auto& candidate : names) {
      std::error_code ec;
      const fs::path path = dir / candidate;
      if (fs::is_regular_file(path, ec)) return path;
    }
  }
  return std::nullopt;
}

bool names_a_path(std::string_view program) {
  return program.find_first_of("\\/:") != std::string_view::npos;
}

}  // namespace

namespace {

// The name of one NAME=VALUE entry; a hidden entry such as "=C:=C:\dir" keeps its leading "=".
std::wstring_view entry_name(std::wstring_view entry) {
  const std::size_t equals = entry.find(L'=', 1);
  return entry.substr(0, equals);
}

bool less_without_case(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_LESS_THAN;
}

bool same_without_case(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

bool is_batch_file(std::string_view program) {
  const std::wstring ext = fs::path(utf8_to_wide(program)).extension().native();
  return same_without_case(ext, L".bat") || same_without_case(ext, L".cmd");
}

Result<std::string> resolve_program(const std::string& program) {
  if (program.empty()) return win32_error(ERROR_FILE_NOT_FOUND);
  if (program.find('\0') != std::string::npos || program.find('"') != std::string::npos)
    return win32_error(ERROR_INVALID_PARAMETER);
  if (names_a_path(program)) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(fs::path(utf8_to_wide(program)), ec);
    if (ec) return make_error(ErrorKind::io, ec.message());
    return wide_to_utf8(absolute.native());
  }
  auto found = search_program(utf8_to_wide(program));
  if (!found) return win32_error(ERROR_FILE_NOT_FOUND);
  return wide_to_utf8(found->native());
}

// The same search as the program that runs (resolve_program): absolute PATH directories, the
// name as written and with each PATHEXT suffix, never the current directory. Asking "where"
// instead showed a different program (it searches the current directory first) in the console
// code page.
std::optional<std::string> find_on_path(const std::string& name) {
  if (name.empty() || names_a_path(name) || name.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  auto found = search_program(utf8_to_wide(name));
  if (!found) return std::nullopt;
  return wide_to_utf8(found->native());
}

Result<std::wstring> merged_environment(
    std::wstring_view parent_block,
    const std::vector<std::pair<std::string, std::string>>& additions) {
  std::vector<std::wstring> entries;
  while (!parent_block.empty() && parent_block.front() != L'\0') {
    const std::size_t end = parent_block.find(L'\0');
    entries.emplace_back(parent_block.substr(0, end));
    if (end == std::wstring_view::npos) break;
    parent_block.remove_prefix(end + 1);
  }
  for (const auto& [name, value] : additions) {
    if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string::npos ||
        value.find('\0') != std::string::npos) {
      return win32_error(ERROR_INVALID_PARAMETER);
    }
    const std::wstring wide_name = utf8_to_wide(name);
    std::erase_if(entries, [&](const std::wstring& entry) {
      return same_without_case(entry_name(entry), wide_name);
    });
    entries.push_back(wide_name + L'=' + utf8_to_wide(value));
  }
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return less_without_case(entry_name(a), entry_name(b));
  });
  std::wstring block;
  for (const auto& entry : entries) {
    block += entry;
    block += L'\0';
  }
  block += L'\0';
  return block;
}

}  // namespace velune::platform
