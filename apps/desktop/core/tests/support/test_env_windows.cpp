// The test sandbox on Windows: the known folders become the test's own, and the stand-in CLIs
// are a cross-built program.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <fstream>

#include "common/env.hpp"
#include "common/text.hpp"
#include "common/text_windows.hpp"
#include "platform/user_dirs.hpp"
#include "support/test_env.hpp"
#include "support/test_env_system.hpp"

namespace velune::testing {

namespace fs = std::filesystem;

namespace sandbox_system {

// The wide environment holds every value as UTF-16, so the core's reader sees all of them.
std::optional<std::string> env_value(const std::string& name) {
  return env_text(name.c_str());
}

// The C library's copy and the process's own block both change: the core reads the first,
// children inherit the second.
void set_env_value(const std::string& name, const std::optional<std::string>& value) {
  const std::wstring wide_name = utf8_to_wide(name);
  const std::wstring wide_value = value ? utf8_to_wide(*value) : std::wstring();
  _wputenv_s(wide_name.c_str(), wide_value.c_str());
  SetEnvironmentVariableW(wide_name.c_str(), value ? wide_value.c_str() : nullptr);
}

fs::path make_temp_root() {
  // Made in one step, as mkdtemp does. A unique file name turned into a directory took two, and
  // a test process starting beside this one was given the same name in between. The process
  // number and a count make the name unique among running processes; one left by an earlier
  // process of the same number is passed over.
  static std::atomic<unsigned> made{0};
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  if (ec) return {};
  const std::wstring prefix = L"vlt-" + std::to_wstring(GetCurrentProcessId()) + L"-";
  for (int attempt = 0; attempt < 1000; ++attempt) {
    fs::path path = base / (prefix + std::to_wstring(made++));
    if (CreateDirectoryW(path.c_str(), nullptr)) return path;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return {};
  }
  return {};
}

// The test prefix finds a profile by the user's name in its profiles directory.
std::string home_name() {
  wchar_t user[256];
  DWORD size = 256;
  return GetUserNameW(user, &size) ? wide_to_utf8(user) : std::string("user");
}

std::size_t read_some(platform::PipeEnd::Native pipe, char* buffer, std::size_t size) {
  DWORD got = 0;
  const auto limit = static_cast<DWORD>(std::min<std::size_t>(size, 1 << 30));
  return ReadFile(pipe, buffer, limit, &got, nullptr) ? got : 0;
}

bool write_all(platform::PipeEnd::Native pipe, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const auto size = static_cast<DWORD>(bytes.size());
    if (!WriteFile(pipe, bytes.data(), size, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

// One cross-built program beside its plan (PATH.plan; see fixtures/stand_in_cli_windows.c).
fs::path write_stand_in(const fs::path& path, const StandInPlan& plan) {
  std::string steps;
  if (plan.gate) steps += "wait " + path_string(*plan.gate) + "\n";
  if (plan.sleep_ms > 0) steps += "sleep " + std::to_string(plan.sleep_ms) + "\n";
  const auto bytes = [](const char* step, const std::string& bytes) {
    return std::string(step) + " " + std::to_string(bytes.size()) + "\n" + bytes + "\n";
  };
  const auto answer = [&](const CliAnswer& answer) {
    return (answer.echo_arguments ? "echo\n" : "") + bytes("out", answer.out) +
           bytes("err", answer.err) + "exit " + std::to_string(answer.exit_code) + "\n";
  };
  for (const auto& [argument, reply] : plan.answers)
    steps += bytes("case", argument) + answer(reply);
  steps += "otherwise\n" + answer(plan.otherwise);

  fs::path program = path;
  program += ".exe";
  fs::create_directories(program.parent_path());
  fs::copy_file(fs::path(VELUNE_TEST_FIXTURES_DIR) / "stand_in_cli.exe", program,
                fs::copy_options::overwrite_existing);
  fs::path plan_file = path;
  plan_file += ".plan";
  std::ofstream(plan_file, std::ios::binary) << steps;
  return program;
}

}  // namespace sandbox_system

// The test prefix takes the known folders from USERPROFILE's profiles directory
// (VELUNE_TEST_PROFILES), APPDATA and LOCALAPPDATA (tools/wine_run.sh): these make them the
// test's own, for it and its children. The product itself asks only the known folders.
void SandboxTest::use_own_user_folders() {
  set_env("VELUNE_TEST_PROFILES", path_string(m_root));
  set_env("USERPROFILE", path_string(m_home));
  set_env("LOCALAPPDATA", path_string(m_root / "local-app-data"));
  set_env("APPDATA", path_string(m_root / "roaming-app-data"));
  // Never the shared folders: a test that went on would see and leave other tests' state.
  ASSERT_EQ(platform::home_dir(), m_home) << "the prefix does not redirect the folders";
  ASSERT_EQ(platform::state_home(), m_root / "local-app-data");
  ASSERT_EQ(platform::data_home(), m_root / "roaming-app-data");
}

std::string system_words(SystemFailure failure) {
  switch (failure) {
    case SystemFailure::kMissingProgram:
      return win32_error_text(ERROR_FILE_NOT_FOUND);
    case SystemFailure::kMissingDirectory:
      return win32_error_text(ERROR_DIRECTORY);
    case SystemFailure::kInvalidArgument:
      return win32_error_text(ERROR_INVALID_PARAMETER);
    case SystemFailure::kBrokenPipe:
      return win32_error_text(ERROR_NO_DATA);
  }
  return {};
}

int process_rounds(int rounds) {
  return (rounds + 9) / 10;
}

fs::path SandboxTest::data_dir() const {
  return m_root / "roaming-app-data" / "Velune Desk";
}

}  // namespace velune::testing
