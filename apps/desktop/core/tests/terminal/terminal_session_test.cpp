// The embedded session driven the way the page drives it: through desk-invoke's session mode,
// with tiny helper programs as the CLI.

#include <gio/gio.h>
#include <gio/gunixinputstream.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "common/compact_json.hpp"
#include "common/text.hpp"
#include "support/terminal_events.hpp"
#include "support/test_env.hpp"
#include "terminal/terminal_input.hpp"
#include "terminal/terminal_output.hpp"

namespace velune {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::fixture;
using testing::flood_text;
using testing::joined;

constexpr auto kPatience = 30s;

// One desk-invoke session: requests go in as lines, answers and events are collected as
// they stream out.
class DeskSession {
 public:
  DeskSession() {
    const gchar* argv[] = {VELUNE_DESK_INVOKE, nullptr};
    GError* error = nullptr;
    m_process = g_subprocess_newv(argv,
                                  static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE |
                                                                G_SUBPROCESS_FLAGS_STDOUT_PIPE),
                                  &error);
    if (!m_process) {
      ADD_FAILURE() << "desk-invoke did not start: " << error->message;
      g_error_free(error);
      return;
    }
    m_stdin = g_subprocess_get_stdin_pipe(m_process);
    const int out =
        g_unix_input_stream_get_fd(G_UNIX_INPUT_STREAM(g_subprocess_get_stdout_pipe(m_process)));
    m_reader = std::thread([this, out] { read_lines(out); });
  }

  ~DeskSession() {
    if (!m_process) return;
    g_output_stream_close(m_stdin, nullptr, nullptr);  // ends the session
    {
      std::unique_lock lock(m_mutex);
      if (!m_changed.wait_for(lock, kPatience, [this] { return m_ended; })) {
        ADD_FAILURE() << "desk-invoke did not exit after its input closed";
        g_subprocess_force_exit(m_process);
      }
    }
    m_reader.join();
    g_subprocess_wait(m_process, nullptr, nullptr);
    g_object_unref(m_process);
  }

  // Sends one request and waits for its answer: {"id", "ok"} or {"id", "err"}.
  ordered_json call(const std::string& cmd, const json& args = json::object()) {
    const int id = ++m_next_id;
    const std::string line = compact_json(ordered_json{{"id", id}, {"cmd", cmd}, {"args", args}});
    send_line(line);
    std::unique_lock lock(m_mutex);
    if (!m_changed.wait_for(lock, kPatience, [&] { return m_answers.contains(id); })) {
      ADD_FAILURE() << "no answer to " << line;
      return ordered_json{{"id", id}, {"err", "<no answer>"}};
    }
    return m_answers[id];
  }

  void expect_ok(const std::string& cmd, const json& args = json::object()) {
    const ordered_json answer = call(cmd, args);
    EXPECT_TRUE(answer.contains("ok") && answer["ok"].is_null()) << cmd << ": " << answer.dump();
  }

  // Starts a session and answers its number.
  std::uint64_t start(const json& args = json::object()) {
    const ordered_json answer = call("spawn_velune_terminal", args);
    const bool numbered = answer.contains("ok") && answer["ok"].is_number_unsigned();
    EXPECT_TRUE(numbered) << answer.dump();
    return numbered ? answer["ok"].get<std::uint64_t>() : 0;
  }

  std::string error_of(const std::string& cmd, const json& args = json::object()) {
    const ordered_json answer = call(cmd, args);
    if (!answer.contains("err")) return "<succeeded: " + answer.dump() + ">";
    return answer["err"].get<std::string>();
  }

  // Waits until `done` holds for the events so far.
  bool wait_events(const std::function<bool(const std::vector<TerminalOutput>&)>& done) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, kPatience, [&] { return done(m_events); });
  }

  bool wait_for_text(const std::string& stream, const std::string& part) {
    return wait_events(
        [&](const auto& events) { return joined(events, stream).find(part) != std::string::npos; });
  }

  bool wait_for_session_end(std::size_t sessions = 1) {
    return wait_events(
        [&](const auto& events) { return testing::count(events, "system") == 2 * sessions; });
  }

  std::vector<TerminalOutput> events() {
    std::lock_guard lock(m_mutex);
    return m_events;
  }

  std::vector<TerminalOutput> take_events() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_events, {});
  }

 private:
  void send_line(const std::string& line) {
    const std::string bytes = line + "\n";
    ASSERT_TRUE(
        g_output_stream_write_all(m_stdin, bytes.data(), bytes.size(), nullptr, nullptr, nullptr));
  }

  void read_lines(int fd) {
    std::string pending;
    char buffer[65536];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
      if (got < 0) continue;
      pending.append(buffer, static_cast<std::size_t>(got));
      std::size_t start = 0;
      for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos;
           start = end + 1) {
        take_line(ordered_json::parse(pending.substr(start, end - start)));
      }
      pending.erase(0, start);
    }
    std::lock_guard lock(m_mutex);
    m_ended = true;
    m_changed.notify_all();
  }

  void take_line(const ordered_json& line) {
    std::lock_guard lock(m_mutex);
    if (line.contains("event")) {
      EXPECT_EQ(line["event"], "terminal-output");
      const auto& payload = line["payload"];
      EXPECT_EQ(payload.size(), 3u) << payload.dump();
      EXPECT_EQ(payload.begin().key(), "stream") << payload.dump();
      m_events.push_back({payload["stream"].get<std::string>(), payload["data"].get<std::string>(),
                          payload["session"].get<std::uint64_t>()});
    } else {
      m_answers[line["id"].get<int>()] = line;
    }
    m_changed.notify_all();
  }

  GSubprocess* m_process = nullptr;
  GOutputStream* m_stdin = nullptr;
  std::thread m_reader;
  int m_next_id = 0;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::map<int, ordered_json> m_answers;
  std::vector<TerminalOutput> m_events;
  bool m_ended = false;
};

const std::string kNotStarted = "终端尚未启动";

class TerminalSession : public testing::SandboxTest {
 protected:
  void use_cli(const std::string& path) { set_env("VELUNE_BIN", path); }
};

TEST_F(TerminalSession, DeliversInputUnchangedAndEndsWithTwoNoticesOnStop) {
  use_cli(fixture("term_echo_hex"));
  DeskSession desk;
  desk.start();
  ASSERT_TRUE(desk.wait_for_text("stdout", "pid "));
  desk.expect_ok("write_velune_terminal", {{"data", "a"}});
  desk.expect_ok("write_velune_terminal", {{"data", "\r"}});
  desk.expect_ok("write_velune_terminal", {{"data", "中"}});
  ASSERT_TRUE(desk.wait_for_text("stdout", "610de4b8ad"));

  desk.expect_ok("stop_velune_terminal");
  ASSERT_TRUE(desk.wait_for_session_end());
  const auto events = desk.events();
  for (const auto& event : events) {
    if (event.stream == "system") EXPECT_EQ(event.data, kSessionEndedNotice);
  }
  // The pid line, the bytes as received, and "<eof>" if the child saw its input close before
  // the kill reached it.
  std::string received = joined(events, "stdout");
  received = received.substr(received.find('\n') + 1);
  EXPECT_EQ(received.substr(0, received.find('\n')), "610de4b8ad");
  EXPECT_EQ(desk.error_of("write_velune_terminal", {{"data", "a"}}), kNotStarted);
  desk.expect_ok("stop_velune_terminal");  // Idle stays Idle
}

TEST_F(TerminalSession, ChildThatExitsKeepsTheSessionUntilStop) {
  use_cli(fixture("term_exit_now"));
  DeskSession desk;
  desk.start();
  ASSERT_TRUE(desk.wait_for_session_end());

  // An exiting child's descriptors are released last one first, so its input may still have a
  // reader for a moment after both outputs ended: a write then is queued, and the next ones fail.
  std::string error;
  for (int attempt = 0; attempt < 200; ++attempt) {
    error = desk.error_of("write_velune_terminal", {{"data", "a"}});
    if (error == os_error_text(EPIPE)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(error, os_error_text(EPIPE));
  desk.expect_ok("stop_velune_terminal");
  EXPECT_EQ(desk.error_of("write_velune_terminal", {{"data", "a"}}), kNotStarted);
}

TEST_F(TerminalSession, TagsEachChunkWithThePipeItCameFrom) {
  use_cli(fixture("term_both_streams"));
  DeskSession desk;
  desk.start({{"cwd", root().string()}});
  ASSERT_TRUE(desk.wait_for_session_end());
  const auto events = desk.events();
  EXPECT_EQ(joined(events, "stdout"), "to stdout\n");
  EXPECT_EQ(joined(events, "stderr"), "to stderr\n");
}

TEST_F(TerminalSession, ChildRunsWithDeskVariablesInTheChosenDirectory) {
  set_env("VELUNE_DESK", "0");
  set_env("QUINDO_CODE_ENTRYPOINT", "terminal");
  use_cli(fixture("term_env_cwd"));
  const fs::path workspace = root() / "work space";
  const fs::path other = root() / "其他";
  fs::create_directories(workspace);
  fs::create_directories(other);
  const auto expected = [](const fs::path& dir) {
    return "VELUNE_DESK=1\nQUINDO_CODE_ENTRYPOINT=velune-desk\ncwd=" + dir.string() + "\nargc=1\n";
  };

  DeskSession desk;
  desk.expect_ok("set_workspace_cwd", {{"cwd", workspace.string()}});
  desk.start();
  ASSERT_TRUE(desk.wait_for_session_end());
  EXPECT_EQ(joined(desk.take_events(), "stdout"), expected(workspace));

  desk.start({{"cwd", other.string()}});
  ASSERT_TRUE(desk.wait_for_session_end());
  EXPECT_EQ(joined(desk.take_events(), "stdout"), expected(other));
}

TEST_F(TerminalSession, ScriptCliRunsUnderNodeWithItsPathAsTheOnlyArgument) {
  gchar* node = g_find_program_in_path("node");
  if (!node) GTEST_SKIP() << "node is not installed";
  g_free(node);
  const fs::path script =
      write_file(root() / "cli.js", "console.log(JSON.stringify(process.argv.slice(1)));\n");
  use_cli(script.string());
  DeskSession desk;
  desk.start({{"cwd", root().string()}});
  ASSERT_TRUE(desk.wait_for_session_end());
  EXPECT_EQ(joined(desk.events(), "stdout"),
            compact_json(ordered_json::array({script.string()})) + "\n");
}

TEST_F(TerminalSession, RestartKillsAndReapsTheEarlierChildBeforeStarting) {
  use_cli(fixture("term_echo_hex"));
  DeskSession desk;
  desk.start();
  ASSERT_TRUE(desk.wait_for_text("stdout", "\n"));
  const pid_t first = std::stoi(joined(desk.take_events(), "stdout").substr(4));

  const std::uint64_t second = desk.start();
  EXPECT_EQ(::kill(first, 0), -1);
  EXPECT_EQ(errno, ESRCH) << "the earlier child is still there";
  desk.expect_ok("write_velune_terminal", {{"data", "z"}});
  ASSERT_TRUE(desk.wait_for_text("stdout", "7a"));
  ASSERT_TRUE(desk.wait_for_session_end());  // the earlier session's two notices

  // Each event names its session: the earlier one's late output and end notices cannot be taken
  // for the new session's.
  for (const auto& event : desk.events()) {
    if (event.stream == "system") EXPECT_EQ(event.session, second - 1) << event.data;
    if (event.data.find("7a") != std::string::npos) EXPECT_EQ(event.session, second) << event.data;
  }
}

TEST_F(TerminalSession, ADirectoryWithANulIsRefusedNotCutShort) {
  use_cli(fixture("term_env_cwd"));
  DeskSession desk;
  const std::string cut = root().string() + std::string("\0/elsewhere", 11);
  EXPECT_EQ(desk.error_of("spawn_velune_terminal", {{"cwd", cut}}), "Invalid argument");
  EXPECT_EQ(desk.error_of("write_velune_terminal", {{"data", "a"}}), kNotStarted);
  EXPECT_TRUE(desk.events().empty());
}

// The child starts inside the workspace, where an empty or relative PATH element would find
// a "node" that a cloned repository planted; the program is found before the child moves.
TEST_F(TerminalSession, ProgramsAreFoundBeforeTheChildEntersTheWorkspace) {
  gchar* node = g_find_program_in_path("node");
  if (!node) GTEST_SKIP() << "node is not installed";
  const fs::path node_dir = fs::path(node).parent_path();
  g_free(node);
  const fs::path workspace = root() / "cloned";
  write_script(workspace / "node", "echo planted\n");
  write_script(workspace / "bin" / "node", "echo planted\n");
  use_cli(write_file(root() / "cli.js", "console.log('real node');\n").string());
  set_env("PATH", ":bin:.:" + node_dir.string());
  DeskSession desk;
  desk.start({{"cwd", workspace.string()}});
  ASSERT_TRUE(desk.wait_for_session_end());
  EXPECT_EQ(joined(desk.events(), "stdout"), "real node\n");
}

struct FailedStart {
  const char* label;
  bool remove_cli;
  std::optional<std::string> cwd;  // relative to the sandbox root
};

void PrintTo(const FailedStart& row, std::ostream* out) {
  *out << row.label;
}

class TerminalStartFailure : public TerminalSession,
                             public ::testing::WithParamInterface<FailedStart> {};

TEST_P(TerminalStartFailure, AnswersTheSystemTextAndLeavesNoSession) {
  const FailedStart& row = GetParam();
  const fs::path cli = root() / "bin" / "velune";
  fs::create_directories(cli.parent_path());
  fs::copy_file(fixture("term_echo_hex"), cli);
  use_cli(cli.string());
  DeskSession desk;
  desk.start({{"cwd", root().string()}});
  ASSERT_TRUE(desk.wait_for_text("stdout", "pid "));

  if (row.remove_cli) fs::remove(cli);
  json args = json::object();
  if (row.cwd) args["cwd"] = row.cwd->empty() ? "" : (root() / *row.cwd).string();
  const std::string error = desk.error_of("spawn_velune_terminal", args);
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
  ASSERT_TRUE(desk.wait_for_session_end());  // the earlier session was stopped first
  EXPECT_EQ(desk.error_of("write_velune_terminal", {{"data", "a"}}), kNotStarted);
}

INSTANTIATE_TEST_SUITE_P(Rows, TerminalStartFailure,
                         ::testing::Values(FailedStart{"MissingDirectory", false, "no-such-dir"},
                                           FailedStart{"EmptyDirectory", false, ""},
                                           FailedStart{"MissingProgram", true, std::nullopt}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(TerminalSession, FloodArrivesWholeAndInOrderOneEventPerRead) {
  constexpr std::size_t kBytes = 4 << 20;
  set_env("TERM_FLOOD_BYTES", std::to_string(kBytes));
  use_cli(fixture("term_flood"));
  DeskSession desk;
  desk.start();
  ASSERT_TRUE(desk.wait_for_session_end());
  const auto events = desk.events();
  for (const auto& event : events) {
    // A read of 4096 bytes plus at most three carried over from the read before.
    ASSERT_LE(event.data.size(), kTerminalReadSize + 3);
  }
  EXPECT_EQ(joined(events, "stdout"), flood_text(kBytes));
}

TEST_F(TerminalSession, CharacterAcrossTheReadBoundaryArrivesWhole) {
  use_cli(fixture("term_split_char"));
  DeskSession desk;
  desk.start();
  ASSERT_TRUE(desk.wait_for_session_end());
  const auto events = desk.events();
  const std::string replacement = "\xEF\xBF\xBD";
  EXPECT_EQ(joined(events, "stdout"), std::string(4095, 'a') + "中b" + lossy_utf8("\xE4\xB8"));
  std::vector<std::string> chunks;
  for (const auto& event : events) {
    if (event.stream == "stdout") chunks.push_back(event.data);
  }
  ASSERT_GE(chunks.size(), 2u);
  for (std::size_t i = 0; i + 1 < chunks.size(); ++i) {
    EXPECT_EQ(chunks[i].find(replacement), std::string::npos) << "chunk " << i;
  }
}

TEST_F(TerminalSession, ChildThatStopsReadingNeverHoldsUpCommands) {
  use_cli(fixture("term_no_read"));
  DeskSession desk;
  desk.start();
  ASSERT_TRUE(desk.wait_for_text("stdout", "waiting"));

  // Far more than the pipe holds: every call must still be answered, until the queue is full.
  const json chunk = {{"data", std::string(64 * 1024, 'x')}};
  std::string error;
  for (int i = 0; i < 64 && error.empty(); ++i) {
    const ordered_json answer = desk.call("write_velune_terminal", chunk);
    if (answer.contains("err")) error = answer["err"].get<std::string>();
  }
  EXPECT_EQ(error, kInputBacklogText);
  EXPECT_TRUE(desk.call("get_workspace_cwd").contains("ok"));
  desk.expect_ok("stop_velune_terminal");
  ASSERT_TRUE(desk.wait_for_session_end());
}

}  // namespace
}  // namespace velune
