// The Windows side of support/test_env.cpp: the same sandbox, with the environment, temporary
// directories and child processes of Windows.
#include "support/test_env.hpp"

#include <windows.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "common/text.hpp"
#include "platform/user_dirs.hpp"

namespace velune::testing {

namespace fs = std::filesystem;

namespace {

std::wstring wide(const std::string& text) {
  return velune::utf8_to_wide(text);
}

std::optional<std::string> current(const std::string& name) {
  const wchar_t* value = _wgetenv(wide(name).c_str());
  return value ? std::optional<std::string>(velune::wide_to_utf8(value)) : std::nullopt;
}

// The C library's copy and the process's own block both change: the core reads the first,
// children inherit the second.
void set_or_unset(const std::string& name, const std::optional<std::string>& value) {
  const std::wstring value_text = value ? wide(*value) : std::wstring();
  _wputenv_s(wide(name).c_str(), value_text.c_str());
  SetEnvironmentVariableW(wide(name).c_str(), value ? value_text.c_str() : nullptr);
}

// Quoted for CommandLineToArgvW and the C runtime's own parser.
std::wstring quote_argument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  for (auto it = arg.begin();; ++it) {
    std::size_t backslashes = 0;
    while (it != arg.end() && *it == L'\\') {
      ++it;
      ++backslashes;
    }
    if (it == arg.end()) {
      out.append(backslashes * 2, L'\\');
      break;
    }
    if (*it == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    out += *it;
  }
  return out + L"\"";
}

}  // namespace

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value)
    : m_name(std::move(name)), m_old(current(m_name)) {
  set_or_unset(m_name, value);
}

ScopedEnv::~ScopedEnv() {
  set_or_unset(m_name, m_old);
}

void SandboxTest::SetUp() {
  wchar_t name[MAX_PATH] = {};
  const fs::path temp = fs::temp_directory_path();
  ASSERT_NE(GetTempFileNameW(temp.c_str(), L"vlt", 0, name), 0u);
  // The unique name came as a file: a directory takes its place.
  DeleteFileW(name);
  m_root = fs::path(name);
  fs::create_directories(m_root);
  // The test prefix takes the known folders from USERPROFILE's profiles directory
  // (VELUNE_TEST_PROFILES), APPDATA and LOCALAPPDATA (tools/wine_run.sh): these make them the
  // test's own, for it and its children. The product itself asks only the known folders.
  wchar_t user[256];
  DWORD user_size = 256;
  ASSERT_TRUE(GetUserNameW(user, &user_size));
  m_home = m_root / user;
  fs::create_directories(m_home);
  set_env("VELUNE_TEST_PROFILES", velune::path_string(m_root));
  set_env("USERPROFILE", velune::path_string(m_home));
  set_env("LOCALAPPDATA", velune::path_string(m_root / "local-app-data"));
  set_env("APPDATA", velune::path_string(m_root / "roaming-app-data"));
  // Never the shared folders: a test that went on would see and leave other tests' state.
  ASSERT_EQ(velune::platform::home_dir(), m_home) << "the prefix does not redirect the folders";
  ASSERT_EQ(velune::platform::local_app_data(), m_root / "local-app-data");
  ASSERT_EQ(velune::platform::roaming_app_data(), m_root / "roaming-app-data");
  set_env("HOME", m_home.string());
  set_env("XDG_DATA_HOME", (m_root / "xdg-data").string());
  set_env("XDG_STATE_HOME", (m_root / "xdg-state").string());
  set_env("XDG_CONFIG_HOME", (m_root / "xdg-config").string());
  set_env("XDG_CACHE_HOME", (m_root / "xdg-cache").string());
  set_env("VELUNE_CONFIG_DIR", std::nullopt);
  set_env("VELUNE_BIN", std::nullopt);
  // An unreachable loopback port: nothing leaves the machine unless a test starts a server.
  set_env("VELUNE_DESK_NPM_REGISTRY", "http://127.0.0.1:9");
  set_env("VELUNE_DESK_DOWNLOAD_SERVER", std::nullopt);
  for (const char* npm : {"npm_config_registry", "NPM_CONFIG_REGISTRY", "npm_config_userconfig",
                          "NPM_CONFIG_USERCONFIG"}) {
    set_env(npm, std::nullopt);
  }
  for (const char* proxy : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
    set_env(proxy, std::nullopt);
  }
}

void SandboxTest::TearDown() {
  for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) set_or_unset(it->first, it->second);
  m_saved.clear();
  std::error_code ec;
  fs::permissions(m_root, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(m_root, ec);
}

void SandboxTest::set_env(const std::string& name, std::optional<std::string> value) {
  if (!m_saved.contains(name)) m_saved.try_emplace(name, current(name));
  set_or_unset(name, value);
}

fs::path SandboxTest::data_dir() const {
  return m_root / "roaming-app-data" / "Velune Desk";
}

fs::path SandboxTest::config_dir() const {
  if (auto dir = current("VELUNE_CONFIG_DIR")) return fs::path(*dir) / ".velune";
  return m_home / ".velune";
}

fs::path SandboxTest::write_file(const fs::path& path, const std::string& bytes, bool executable) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
  if (executable) {
    fs::permissions(path, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add);
  }
  return path;
}

fs::path SandboxTest::write_script(const fs::path& path, const std::string& body) {
  return write_file(path, "#!/bin/sh\n" + body, true);
}

namespace {

// The stand-in is one cross-built program; it reads what to do from PATH.plan beside it.
fs::path write_plan_cli(const fs::path& path, const std::string& plan, const std::string& output) {
  fs::path program = path;
  program += ".exe";
  fs::create_directories(program.parent_path());
  fs::copy_file(fs::path(VELUNE_TEST_FIXTURES_DIR) / "stand_in_cli.exe", program,
                fs::copy_options::overwrite_existing);
  std::ofstream(path.string() + ".plan", std::ios::binary) << plan << '\n' << output;
  return program;
}

}  // namespace

fs::path SandboxTest::write_gated_cli(const fs::path& path, const fs::path& gate,
                                      const std::string& output) {
  return write_plan_cli(path, "wait " + velune::path_string(gate), output);
}

fs::path SandboxTest::write_slow_cli(const fs::path& path, int seconds, const std::string& output) {
  return write_plan_cli(path, "sleep " + std::to_string(seconds * 1000), output);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

namespace {

// Reads a pipe to its end on its own thread.
std::thread drain(HANDLE pipe, std::string& into) {
  return std::thread([pipe, &into] {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0)
      into.append(buffer, got);
    CloseHandle(pipe);
  });
}

}  // namespace

ProcessOutput run_desk_invoke(const std::vector<std::string>& args, const std::string& input) {
  ProcessOutput result;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE in_read, in_write, out_read, out_write, err_read, err_write;
  CreatePipe(&in_read, &in_write, &inherit, 0);
  CreatePipe(&out_read, &out_write, &inherit, 0);
  CreatePipe(&err_read, &err_write, &inherit, 0);
  for (HANDLE ours : {in_write, out_read, err_read})
    SetHandleInformation(ours, HANDLE_FLAG_INHERIT, 0);
  std::wstring command = quote_argument(wide(VELUNE_DESK_INVOKE));
  for (const auto& arg : args) command += L" " + quote_argument(wide(arg));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in_read;
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  PROCESS_INFORMATION process{};
  const bool started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                                      CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
  CloseHandle(in_read);
  CloseHandle(out_write);
  CloseHandle(err_write);
  if (!started) {
    result.err = velune::win32_error_text(GetLastError());
    for (HANDLE ours : {in_write, out_read, err_read}) CloseHandle(ours);
    return result;
  }
  std::thread out = drain(out_read, result.out);
  std::thread err = drain(err_read, result.err);
  DWORD written = 0;
  WriteFile(in_write, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
  CloseHandle(in_write);
  WaitForSingleObject(process.hProcess, INFINITE);
  out.join();
  err.join();
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  result.exit_code = static_cast<int>(code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return result;
}

}  // namespace velune::testing
