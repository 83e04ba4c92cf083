/*
 * Converts between the core's UTF-8 and the UTF-16 of Win32, and turns system error codes into
 * text. Paths pass through the two converters, and message text comes back through wide_to_utf8
 * and trim. Each conversion calls the system twice, first for the length and then to fill a string
 * of that size.
 */
#include <windows.h>

#include "common/text.hpp"
#include "common/text_windows.hpp"

namespace velune {

std::string path_text(const std::filesystem::path& path) {
  return wide_to_utf8(path.native());
}

std::string path_string(const std::filesystem::path& path) {
  return wide_to_utf8(path.native());
}

std::filesystem::path utf8_path(std::string_view text) {
  return std::filesystem::path(utf8_to_wide(text));
}

bool is_valid_utf8_fast(std::string_view bytes) {
  return is_valid_utf8(bytes);
}

std::wstring utf8_to_wide(std::string_view text) {
  // Made valid first, so that U+FFFD stands where the Linux build puts it.
  const std::string valid = lossy_utf8(text);
  // MultiByteToWideChar refuses a length of 0, so empty text ends here.
  if (valid.empty()) return {};
  const int size = static_cast<int>(valid.size());
  // With an explicit input size the count includes no terminating null, so the string holds just
  // the text.
  const int length = MultiByteToWideChar(CP_UTF8, 0, valid.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, valid.data(), size, out.data(), length);
  return out;
}

// Without WC_ERR_INVALID_CHARS a lone surrogate becomes U+FFFD.
std::string wide_to_utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), length, nullptr, nullptr);
  return out;
}

std::string system_message_text(unsigned long code, void* module) {
  const DWORD source = module ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM;
  wchar_t* buffer = nullptr;
  // The system allocates the text and stores its address in buffer, hence the cast; LocalFree has
  // to release it. No arguments are passed, so inserts such as %1 stay as they are.
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | source | FORMAT_MESSAGE_IGNORE_INSERTS,
                     module, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  // System messages usually end in a line break, which trim removes.
  if (length > 0 && buffer) text = trim(wide_to_utf8(std::wstring_view(buffer, length)));
  if (buffer) LocalFree(buffer);
  return text;
}

std::string win32_error_text(unsigned long code) {
  std::string text = system_message_text(code);
  // The system knows no words for some codes; the number still tells what happened.
  return text.empty() ? "Windows error " + std::to_string(code) : text;
}

}  // namespace velune
