/*
 * Converts between UTF-8 and UTF-16 and fetches system error texts, which pass through narrow on
 * their way out.
 */
#include "platform/windows/win32_text.hpp"

#include <windows.h>

namespace velune::platform {

std::wstring widen(std::string_view text) {
  // The system call rejects a length of 0, so empty text is answered here.
  if (text.empty()) return {};
  // Without MB_ERR_INVALID_CHARS the system replaces invalid input with U+FFFD.
  const int size = static_cast<int>(text.size());
  // The first call only measures. With an explicit length no terminator is counted, so the string
  // gets its exact size.
  const int count = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(count), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), count);
  return out;
}

std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int count =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(count), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), count, nullptr, nullptr);
  return out;
}

std::string win32_error_text(unsigned long code) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system stores a pointer to its own buffer, hence the cast.
  // IGNORE_INSERTS leaves marks such as "%1" alone, as no arguments are given.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0 || !buffer) return "Win32 error " + std::to_string(code);
  std::wstring_view text(buffer, length);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
    text.remove_suffix(1);
  // `text` only views the buffer, so it is copied out before the buffer is freed.
  std::string out = narrow(text);
  LocalFree(buffer);
  return out;
}

}  // namespace velune::platform
