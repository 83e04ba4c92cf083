/*
 * Carries text across the COM boundary, between UTF-16 strings in COM task memory and the core's
 * UTF-8, and words HRESULTs for error messages.
 */
#include "shell/win32/com.hpp"

#include <cstdio>
#include <cwchar>

#include "common/text_windows.hpp"

namespace velune::shell::win32 {

std::string take_co_string(LPWSTR text) {
  // Null gives an empty string, so callers need not check an out parameter the SDK left unset.
  if (!text) return {};
  std::string out = wide_to_utf8(text);
  CoTaskMemFree(text);
  return out;
}

LPWSTR co_string(std::wstring_view text) {
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (!out) return nullptr;
  std::wmemcpy(out, text.data(), text.size());
  out[text.size()] = L'\0';
  return out;
}

std::string hresult_text(HRESULT result) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
  LPWSTR words = nullptr;
  // The system allocates the buffer here, so it goes back through LocalFree, not CoTaskMemFree.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(result), 0, reinterpret_cast<LPWSTR>(&words), 0, nullptr);
  std::string text;
  if (length > 0 && words) text = wide_to_utf8(std::wstring_view(words, length));
  if (words) LocalFree(words);
  // System messages end in a line break, which would split the sentence they are put into.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text.empty() ? std::string(code) : std::string(code) + ": " + text;
}

}  // namespace velune::shell::win32
