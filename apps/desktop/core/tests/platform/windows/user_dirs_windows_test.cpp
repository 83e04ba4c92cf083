// Known folders and the places built on them; under Wine they lie in the prefix under build/.
#include <gtest/gtest.h>
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "cli/paths.hpp"
#include "platform/app_dirs.hpp"
#include "platform/user_dirs.hpp"
#include "shell/bridge/startup_failure.hpp"
#include "win_test_support.hpp"

namespace velune {
namespace {

namespace fs = std::filesystem;
using testing::ScopedWinEnv;
using testing::TempDir;

// The folder the system's own variable names, as the shell and installers see it.
fs::path env_folder(const wchar_t* name) {
  wchar_t buffer[MAX_PATH * 4];
  const DWORD n = GetEnvironmentVariableW(name, buffer, MAX_PATH * 4);
  return n > 0 && n < MAX_PATH * 4 ? fs::path(std::wstring(buffer, n)) : fs::path();
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(WindowsKnownFolders, AreTheFoldersTheSystemNamesForTheUser) {
  const auto local = platform::local_app_data();
  const auto roaming = platform::roaming_app_data();
  const auto profile = platform::home_dir();
  ASSERT_TRUE(local && roaming && profile);
  EXPECT_TRUE(local->is_absolute());
  EXPECT_TRUE(fs::equivalent(*local, env_folder(L"LOCALAPPDATA")));
  EXPECT_TRUE(fs::equivalent(*roaming, env_folder(L"APPDATA")));
  EXPECT_TRUE(fs::equivalent(*profile, env_folder(L"USERPROFILE")));
}

TEST(WindowsKnownFolders, PlaceTheDataTheConfigurationAndTheStartupLog) {
  EXPECT_EQ(desk_data_dir(), *platform::roaming_app_data() / "Velune Desk");
  EXPECT_EQ(shell::startup_log_dir(), *platform::local_app_data() / "Velune Desk");
  {
    const ScopedWinEnv unset(L"VELUNE_CONFIG_DIR", std::nullopt);
    EXPECT_EQ(velune_config_dir(), *platform::home_dir() / ".velune");
  }
  const ScopedWinEnv set(L"VELUNE_CONFIG_DIR", L"C:\\velune cfg");
  EXPECT_EQ(velune_config_dir(), fs::path(L"C:\\velune cfg\\.velune"));
}

// The report of a failed start, with standard error caught in a file.
class WindowsStartupFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    m_log = shell::startup_log_file();
    std::error_code ec;
    if (fs::exists(m_log, ec)) m_saved = slurp(m_log);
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
    return {code, slurp(caught)};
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
  EXPECT_EQ(slurp(m_log), message + "\n");  // replaced, not appended to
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
