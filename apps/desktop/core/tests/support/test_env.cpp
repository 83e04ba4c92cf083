#include "support/test_env.hpp"

#include <gio/gio.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>

namespace velune::testing {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> current(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? std::optional<std::string>(value) : std::nullopt;
}

void set_or_unset(const std::string& name, const std::optional<std::string>& value) {
  if (value)
    ::setenv(name.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name.c_str());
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
  std::string pattern = (fs::temp_directory_path() / "velune-test-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  m_root = pattern;
  m_home = m_root / "home";
  fs::create_directories(m_home);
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
  return m_root / "xdg-data" / "Velune Desk";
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

fs::path SandboxTest::write_gated_cli(const fs::path& path, const fs::path& gate,
                                      const std::string& output) {
  const fs::path text = write_file(path.string() + ".out", output);
  return write_script(path, "while [ ! -e '" + gate.string() + "' ]; do sleep 0.05; done\ncat '" +
                                text.string() + "'\n");
}

fs::path SandboxTest::write_slow_cli(const fs::path& path, int seconds, const std::string& output) {
  const fs::path text = write_file(path.string() + ".out", output);
  return write_script(path, "sleep " + std::to_string(seconds) + "\ncat '" + text.string() + "'\n");
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

ProcessOutput run_desk_invoke(const std::vector<std::string>& args, const std::string& input) {
  std::vector<const gchar*> argv{VELUNE_DESK_INVOKE};
  for (const auto& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  GError* error = nullptr;
  GSubprocess* child = g_subprocess_newv(
      argv.data(),
      static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                    G_SUBPROCESS_FLAGS_STDERR_PIPE),
      &error);
  ProcessOutput result;
  if (!child) {
    result.err = error->message;
    g_error_free(error);
    return result;
  }
  gchar* out = nullptr;
  gchar* err = nullptr;
  g_subprocess_communicate_utf8(child, input.c_str(), nullptr, &out, &err, nullptr);
  g_subprocess_wait(child, nullptr, nullptr);
  result.exit_code = g_subprocess_get_exit_status(child);
  result.out = out ? out : "";
  result.err = err ? err : "";
  g_free(out);
  g_free(err);
  g_object_unref(child);
  return result;
}

}  // namespace velune::testing
