// The start-up failure report on Windows: the log under the local application-data folder (in the
// Wine prefix under build/), standard error and the exit code, with no PowerShell present.
#include <gtest/gtest.h>
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "common/text_windows.hpp"
#include "platform/user_dirs.hpp"
#include "platform/windows/win_test_support.hpp"
#include "shell/bridge/startup_failure.hpp"
#include "support/test_env.hpp"

namespace velune {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;

// The box's process inherits the message exactly, whatever quotes it holds: the typographic
// apostrophes PowerShell also ends a quoted string at, and text that would be a command there.
TEST(WindowsStartupBox, HandsTheMessageOverUnchangedThroughTheEnvironment) {
  const std::string message =
      "Velune Desk failed to start.\n\nC:\\Users\\Bob\u2019s files \u2018x\u201b\n"
      "'); Start-Process calc; ('";
  // The box's process inherits this process's environment (there is no PowerShell under Wine:
  // the start fails and is ignored, the variable is set before it).
  shell::show_startup_error(message);
  wchar_t value[512] = {};
  const DWORD length = GetEnvironmentVariableW(L"VELUNE_DESK_STARTUP_ERROR", value, 512);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(wide_to_utf8(std::wstring_view(value, length)), message);
  SetEnvironmentVariableW(L"VELUNE_DESK_STARTUP_ERROR", nullptr);
}

TEST(WindowsStartupLog, LiesUnderTheLocalApplicationDataFolder) {
  EXPECT_EQ(shell::startup_log_dir(), *platform::state_home() / "Velune Desk");
}

// The report of a failed start, with standard error caught in a file.
class WindowsStartupFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    m_log = shell::startup_log_file();
    std::error_code ec;
    if (fs::exists(m_log, ec)) m_saved = read_file(m_log);
  }
  void TearDown() override {
    std::error_code ec;
    if (m_saved) {
      std::ofstream(m_log, std::ios::binary) << *m_saved;
    } else {
      fs::remove(m_log, ec);
    }
  }

  // Runs the report with fd 2 pointed at a file; answers its exit code and what it wrote.
  std::pair<int, std::string> report(const std::string& error) {
    const fs::path caught = m_dir.path() / "stderr.txt";
    std::fflush(stderr);
    const int saved = _dup(2);
    const int file = _wopen(caught.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, 0600);
    _dup2(file, 2);
    const int code = shell::report_startup_failure(error, true);
    std::fflush(stderr);
    _dup2(saved, 2);
    _close(file);
    _close(saved);
    return {code, read_file(caught)};
  }

  fs::path m_log;
  std::optional<std::string> m_saved;
  TempDir m_dir;
};

TEST_F(WindowsStartupFailure, LogsWritesStandardErrorAndAnswersExitCodeOne) {
  fs::create_directories(m_log.parent_path());
  std::ofstream(m_log, std::ios::binary) << std::string(600, 'x') << "\n";
  // No PowerShell in a fresh Wine prefix: the box fails to start and nothing else changes.
  const auto [code, err] = report("WebView2 could not start: it's\r\nmissing");
  const std::string message =
      "Velune Desk failed to start.\n\nWebView2 could not start: it's\nmissing\n\n"
      "If WebView2 is missing, install Microsoft Edge WebView2 Runtime, then retry.\n"
      "Log: %LOCALAPPDATA%\\Velune Desk\\startup-error.log";
  EXPECT_EQ(code, 1);
  EXPECT_EQ(read_file(m_log), message + "\n");  // replaced, not appended to
  EXPECT_EQ(err, message + "\n");
}

TEST_F(WindowsStartupFailure, CreatesTheLogFolderWithItsParents) {
  std::error_code ec;
  fs::remove_all(m_log.parent_path(), ec);
  ASSERT_FALSE(fs::exists(m_log.parent_path()));
  EXPECT_EQ(report("x").first, 1);
  EXPECT_TRUE(fs::is_regular_file(m_log));
}

}  // namespace
}  // namespace velune
