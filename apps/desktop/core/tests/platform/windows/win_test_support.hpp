#pragma once
// Small helpers of the Windows-only tests: a private temporary folder, environment variables
// set for one test, the fixture child and a pipe read to its end.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "common/text.hpp"
#include "common/text_windows.hpp"
#include "platform/process.hpp"

namespace velune::testing {

inline std::filesystem::path win_child() {
  return std::filesystem::path(VELUNE_TEST_FIXTURES_DIR) / "win_child.exe";
}

inline std::string win_child_text() {
  return wide_to_utf8(win_child().native());
}

// A fresh folder under the temporary directory (inside the Wine prefix under build/),
// removed with everything in it at the end.
class TempDir {
 public:
  explicit TempDir(const std::wstring& suffix = L"") {
    static int counter = 0;
    m_path = std::filesystem::temp_directory_path() /
             (L"velune-win-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
              std::to_wstring(++counter) + suffix);
    std::filesystem::create_directories(m_path);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  const std::filesystem::path& path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

// Sets (or with nothing removes) a variable until destroyed; through the C runtime, so that
// getenv and the system's own block both see the change.
class ScopedWinEnv {
 public:
  ScopedWinEnv(std::wstring name, std::optional<std::wstring> value) : m_name(std::move(name)) {
    wchar_t buffer[32767];
    const DWORD n = GetEnvironmentVariableW(m_name.c_str(), buffer, 32767);
    if (n > 0 && n < 32767) m_old = std::wstring(buffer, n);
    _wputenv_s(m_name.c_str(), value ? value->c_str() : L"");
  }
  ~ScopedWinEnv() { _wputenv_s(m_name.c_str(), m_old ? m_old->c_str() : L""); }
  ScopedWinEnv(const ScopedWinEnv&) = delete;
  ScopedWinEnv& operator=(const ScopedWinEnv&) = delete;

 private:
  std::wstring m_name;
  std::optional<std::wstring> m_old;
};

inline std::string read_to_end(const platform::PipeEnd& pipe) {
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(pipe.native(), buffer, sizeof buffer, &got, nullptr)) bytes.append(buffer, got);
  return bytes;
}

inline std::string hex_of(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

}  // namespace velune::testing
