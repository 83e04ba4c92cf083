// The sandbox every system shares; what differs is in test_env_<system>.cpp.
#include "support/test_env.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <thread>

#include "common/json.hpp"
#include "platform/process.hpp"
#include "support/test_env_system.hpp"

namespace velune::testing {

namespace fs = std::filesystem;

using sandbox_system::env_value;
using sandbox_system::set_env_value;

// The old value is read through m_name, not the parameter, which has been moved from by then; this
// relies on m_name being declared before m_old. A variable that was unset is kept as nullopt, so
// the destructor unsets it again instead of leaving it empty.
ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value)
    : m_name(std::move(name)), m_old(env_value(m_name)) {
  set_env_value(m_name, value);
}

ScopedEnv::~ScopedEnv() {
  set_env_value(m_name, m_old);
}

void SandboxTest::SetUp() {
  m_root = sandbox_system::make_temp_root();
  ASSERT_FALSE(m_root.empty()) << "no temporary directory for the test";
  m_home = m_root / sandbox_system::home_name();
  fs::create_directories(m_home);
  // A fatal assertion inside a helper only returns from that helper. The wrapper makes SetUp stop
  // as well, so the test body does not run against folders that were not redirected.
  ASSERT_NO_FATAL_FAILURE(use_own_user_folders());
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
  // Settings inherited from the developer's shell could send npm to another registry or user
  // configuration, so both spellings are unset.
  for (const char* npm : {"npm_config_registry", "NPM_CONFIG_REGISTRY", "npm_config_userconfig",
                          "NPM_CONFIG_USERCONFIG"}) {
    set_env(npm, std::nullopt);
  }
  for (const char* proxy : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
    set_env(proxy, std::nullopt);
  }
}

void SandboxTest::TearDown() {
  for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) set_env_value(it->first, it->second);
  m_saved.clear();
  std::error_code ec;
  // A test may have taken permissions away from the root, which would stop the removal from
  // listing it. Errors go to `ec` and are ignored, so a failed cleanup does not fail the test.
  fs::permissions(m_root, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(m_root, ec);
}

void SandboxTest::set_env(const std::string& name, std::optional<std::string> value) {
  // Only the first call for a name saves its value. If HOME was /a, SetUp makes it the sandbox
  // home and a test then sets /b, m_saved still holds /a for TearDown.
  if (!m_saved.contains(name)) m_saved.try_emplace(name, env_value(name));
  set_env_value(name, value);
}

fs::path SandboxTest::config_dir() const {
  if (auto dir = env_value("VELUNE_CONFIG_DIR")) return fs::path(*dir) / ".velune";
  return m_home / ".velune";
}

fs::path SandboxTest::write_file(const fs::path& path, const std::string& bytes, bool executable) {
  fs::create_directories(path.parent_path());
  // The temporary stream is closed at the end of this statement, so the bytes are written out
  // before the mode changes or the path is returned.
  std::ofstream(path, std::ios::binary) << bytes;
  if (executable) {
    fs::permissions(path, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add);
  }
  return path;
}

void SandboxTest::store_workspace(const std::string& cwd) {
  write_file(data_dir() / "workspace.json", nlohmann::json{{"cwd", cwd}}.dump(2));
}

fs::path SandboxTest::write_script(const fs::path& path, const std::string& body) {
  return write_file(path, "#!/bin/sh\n" + body, true);
}

fs::path SandboxTest::write_answering_cli(const fs::path& path,
                                          const std::map<std::string, CliAnswer>& answers,
                                          const CliAnswer& otherwise) {
  return sandbox_system::write_stand_in(path, StandInPlan{std::nullopt, 0, answers, otherwise});
}

fs::path SandboxTest::write_gated_cli(const fs::path& path, const fs::path& gate,
                                      const std::string& output) {
  return sandbox_system::write_stand_in(path, StandInPlan{gate, 0, {}, CliAnswer{output}});
}

fs::path SandboxTest::write_slow_cli(const fs::path& path, int seconds, const std::string& output) {
  return sandbox_system::write_stand_in(
      path, StandInPlan{std::nullopt, seconds * 1000, {}, CliAnswer{output}});
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // An error while opening or stepping ends the loop without throwing; names gathered before a
  // failed step are still returned.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

namespace sandbox_system {

std::string read_to_end(platform::PipeEnd::Native pipe) {
  std::string out;
  char buffer[4096];
  while (const std::size_t got = read_some(pipe, buffer, sizeof buffer)) out.append(buffer, got);
  return out;
}

}  // namespace sandbox_system

ProcessOutput run_desk_invoke(const std::vector<std::string>& args, const std::string& input,
                              std::optional<std::chrono::microseconds> kill_after) {
  platform::SpawnRequest request;
  request.argv.push_back(VELUNE_DESK_INVOKE);
  request.argv.insert(request.argv.end(), args.begin(), args.end());
  ProcessOutput result;
  auto child = platform::spawn_piped(request);
  // When the start fails, exit_code stays -1 and `err` holds the reason for it, not output of the
  // child.
  if (!child) {
    result.err = child.error();
    return result;
  }
  platform::PipeEnd in = child.value().take_stdin();
  platform::PipeEnd out = child.value().take_stdout();
  platform::PipeEnd err = child.value().take_stderr();
  // Both outputs are drained on their own threads before any input is written. Otherwise a child
  // that fills one pipe would block, stop reading its input and leave this side stuck in
  // write_all. Each thread writes a different member of `result`, so no lock is needed.
  std::thread out_reader([&] { result.out = sandbox_system::read_to_end(out.native()); });
  std::thread err_reader([&] { result.err = sandbox_system::read_to_end(err.native()); });
  sandbox_system::write_all(in.native(), input);
  if (kill_after) {
    // Standard input is still open during the sleep, so the child is killed without having seen
    // the end of its input.
    std::this_thread::sleep_for(*kill_after);
    child.value().kill();
  }
  // This must come before the joins: a child that reads to the end of its input would otherwise
  // never exit, and the readers would wait for its output to end.
  in.close();
  out_reader.join();
  err_reader.join();
  result.exit_code = child.value().wait();
  return result;
}

}  // namespace velune::testing
