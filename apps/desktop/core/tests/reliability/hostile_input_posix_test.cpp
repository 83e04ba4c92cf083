// An API key, once saved, is found nowhere but in its sealed key file: not in any answer or
// event, not in any other file, not in any process's argument list (/proc) while a chat and a
// terminal run. Key files and their directories stay owner-only.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "assistant/assistant_fixture.hpp"
#include "assistant/chat_server.hpp"
#include "assistant/profile_store.hpp"
#include "common/compact_json.hpp"
#include "support/test_env.hpp"
#include "support/wait.hpp"

namespace velune {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A desk-invoke session whose answers and events (and diagnostics) go to `output`.
class Session {
 public:
  explicit Session(const fs::path& output) {
    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0) return;
    m_pid = ::fork();
    if (m_pid == 0) {
      ::dup2(input[0], 0);
      const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(out, 1);
      ::dup2(out, 2);
      ::execl(VELUNE_DESK_INVOKE, VELUNE_DESK_INVOKE, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(input[0]);
    m_input = input[1];
  }
  ~Session() { finish(); }

  void send(const ordered_json& request) {
    const std::string line = compact_json(request) + "\n";
    ASSERT_EQ(::write(m_input, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }

  pid_t pid() const { return m_pid; }

  // Ends the input and waits for the session to answer everything and exit.
  void finish() {
    if (m_input >= 0) ::close(m_input);
    m_input = -1;
    if (m_pid > 0) ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }

 private:
  pid_t m_pid = -1;
  int m_input = -1;
};

bool holds(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

std::string argument_lists_holding(const std::string& secret) {
  std::string found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline;
    try {
      cmdline = testing::read_file(entry.path() / "cmdline");
    } catch (...) {
      continue;  // the process has gone
    }
    if (holds(cmdline, secret)) found += pid + " ";
  }
  return found;
}

// Whether the file comes to hold `part` (false if it never does: the session has died).
bool wait_for_text(const fs::path& file, const std::string& part) {
  return testing::eventually([&] { return holds(testing::read_file(file), part); });
}

std::optional<fs::path> find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0, end; start <= dirs.size(); start = end + 1) {
    end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// How many times `secret` is in a core of the running process `pid` (taken with gcore, which
// stops it for a moment and lets it go on); nothing when no core could be taken.
std::optional<int> copies_in_core(const fs::path& gcore, pid_t pid, const fs::path& dir,
                                  const std::string& secret) {
  const fs::path prefix = dir / "core";
  const std::string command =
      gcore.string() + " -o " + prefix.string() + " " + std::to_string(pid) + " >/dev/null 2>&1";
  const fs::path core = prefix.string() + "." + std::to_string(pid);
  if (std::system(command.c_str()) != 0 || !fs::exists(core)) return std::nullopt;
  const std::string bytes = testing::read_file(core);
  fs::remove(core);
  int copies = 0;
  for (std::size_t at = bytes.find(secret); at != std::string::npos;
       at = bytes.find(secret, at + 1)) {
    ++copies;
  }
  return copies;
}

fs::perms mode_of(const fs::path& path) {
  return fs::status(path).permissions() & fs::perms::all;
}

class HostileInputPosix : public testing::AssistantTest {};

TEST_F(HostileInputPosix, AnApiKeyAppearsNowhereButInItsSealedKeyFile) {
  const std::string key = "sk-velune-canary-5f1c9e7a2b";
  testing::ChatServer chat;
  auto hold = chat.hold_replies();
  chat.respond({200, "application/json", testing::completion_with_content(R"("done")"), ""});
  set_env("VELUNE_BIN", (fs::path(VELUNE_TEST_FIXTURES_DIR) / "term_no_read").string());

  const fs::path output = root() / "session.out";
  Session session(output);
  session.send({{"id", 1},
                {"cmd", "save_assistant_profile"},
                {"args", {{"profile", testing::canary_profile(chat.base_url(), key)}}}});
  // The chat runs on a worker: it may only start once the save has been answered.
  ASSERT_TRUE(testing::eventually([&] { return holds(testing::read_file(output), R"({"id":1,)"); }))
      << testing::read_file(output);
  session.send({{"id", 2}, {"cmd", "get_assistant_profiles"}, {"args", ordered_json::object()}});
  session.send({{"id", 3}, {"cmd", "spawn_velune_terminal"}, {"args", ordered_json::object()}});
  session.send(
      {{"id", 4}, {"cmd", "assistant_chat"}, {"args", {{"message", "hi"}, {"mode", "agent"}}}});
  ASSERT_TRUE(testing::eventually([&] { return !chat.requests().empty(); }))
      << testing::read_file(output);
  ASSERT_EQ(chat.requests().size(), 1u) << testing::read_file(output);
  // The key did go out, in the header and only there.
  EXPECT_EQ(chat.requests()[0].header("authorization"), "Bearer " + key);
  EXPECT_FALSE(holds(chat.requests()[0].body, key));

  // While the chat waits and the terminal's child runs: in no process's argument list.
  EXPECT_EQ(argument_lists_holding(key), "");
  hold.release();
  session.send({{"id", 5}, {"cmd", "stop_velune_terminal"}, {"args", ordered_json::object()}});
  session.finish();

  const std::string answers = testing::read_file(output);
  EXPECT_TRUE(holds(answers, R"({"id":4,"ok":"done"})")) << answers;
  EXPECT_TRUE(holds(answers, R"("hasApiKey":true)")) << answers;
  EXPECT_FALSE(holds(answers, key)) << answers;

  // In no file of the sandbox (home, configuration, data), the key file included: it is sealed.
  const fs::path key_file = key_path("p1");
  ASSERT_TRUE(fs::exists(key_file));
  for (const auto& entry : fs::recursive_directory_iterator(root())) {
    if (!entry.is_regular_file()) continue;
    EXPECT_FALSE(holds(testing::read_file(entry.path()), key)) << entry.path();
  }
  EXPECT_EQ(mode_of(key_file), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(mode_of(master_key_path()), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(mode_of(key_file.parent_path()), fs::perms::owner_all);
  EXPECT_EQ(mode_of(master_key_path().parent_path()), fs::perms::owner_all);
}

// No copy of a key outlives the call that needs it: a core of the process taken after the key
// was saved, while a chat waits for its answer, and after the answer, holds none (the header
// lives in memory kept out of core dumps; what held the key is wiped).
TEST_F(HostileInputPosix, NoCopyOfTheKeyIsInACoreOfTheProcess) {
  const auto gcore = find_program("gcore");
  if (!gcore) GTEST_SKIP() << "gcore (gdb) is not installed: no core of the process can be taken";
  const std::string key = "sk-velune-core-canary-8d3b61f0c4";
  testing::ChatServer chat;
  auto hold = chat.hold_replies();
  chat.respond({200, "application/json", testing::completion_with_content(R"("done")"), ""});
  set_env("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root() / "no-bus").string());

  // The save in one session, the chat in another, so that each is measured alone.
  const fs::path saving_output = root() / "save.out";
  Session saving(saving_output);
  saving.send({{"id", 1},
               {"cmd", "save_assistant_profile"},
               {"args", {{"profile", testing::canary_profile(chat.base_url(), key)}}}});
  ASSERT_TRUE(wait_for_text(saving_output, R"({"id":1,"ok")")) << testing::read_file(saving_output);
  const auto after_save = copies_in_core(*gcore, saving.pid(), root(), key);
  if (!after_save) GTEST_SKIP() << "gcore could not take a core of the process (no ptrace here?)";
  saving.finish();

  const fs::path output = root() / "chat.out";
  Session session(output);
  session.send(
      {{"id", 2}, {"cmd", "assistant_chat"}, {"args", {{"message", "hi"}, {"mode", "chat"}}}});
  ASSERT_TRUE(testing::eventually([&] { return !chat.requests().empty(); }))
      << testing::read_file(output);
  EXPECT_EQ(chat.requests()[0].header("authorization"), "Bearer " + key);
  const auto during_chat = copies_in_core(*gcore, session.pid(), root(), key);
  hold.release();
  ASSERT_TRUE(wait_for_text(output, R"({"id":2,"ok":"done"})")) << testing::read_file(output);
  const auto after_chat = copies_in_core(*gcore, session.pid(), root(), key);

  std::printf("copies of the key in a core: after the save %d, during the chat %d, after it %d\n",
              *after_save, during_chat.value_or(-1), after_chat.value_or(-1));
  EXPECT_EQ(*after_save, 0);
  EXPECT_EQ(during_chat, 0);
  EXPECT_EQ(after_chat, 0);
  session.finish();
}

}  // namespace
}  // namespace velune
