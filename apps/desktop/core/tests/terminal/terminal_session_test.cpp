// The embedded session driven the way the page drives it: through desk-invoke's session mode,
// with tiny helper programs as the CLI.

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "common/compact_json.hpp"
#include "common/text.hpp"
#include "support/desk_session.hpp"
#include "support/process_census.hpp"
#include "support/terminal_events.hpp"
#include "support/test_env.hpp"
#include "support/wait.hpp"
#include "terminal/terminal_input.hpp"
#include "terminal/terminal_output.hpp"

namespace velune {
namespace {

namespace fs = std::filesystem;
using testing::system_words;
using testing::SystemFailure;
using namespace std::chrono_literals;

using testing::DeskSession;
using testing::fixture;
using testing::flood_text;
using testing::joined;

// The answer to a write when there is no session at all. A session whose child has exited answers
// with the system's broken pipe text instead, and the tests rely on that difference.
const std::string kNotStarted = "终端尚未启动";

class TerminalSession : public testing::SandboxTest {
 protected:
  // A process gets its environment when it starts, so the tests call this before they make their
  // DeskSession.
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
  // "a" is 61, the carriage return 0d and "中" e4 b8 ad. A return turned into a newline would show
  // as 0a.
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
  // Drops the "pid N" line. The next line is then cut at its newline; if none has arrived, find
  // gives npos and substr takes all that is left.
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
  EXPECT_TRUE(testing::eventually([&] {
    error = desk.error_of("write_velune_terminal", {{"data", "a"}});
    return error == system_words(SystemFailure::kBrokenPipe);
  })) << error;
  desk.expect_ok("stop_velune_terminal");
  EXPECT_EQ(desk.error_of("write_velune_terminal", {{"data", "a"}}), kNotStarted);
}

TEST_F(TerminalSession, TagsEachChunkWithThePipeItCameFrom) {
  use_cli(fixture("term_both_streams"));
  DeskSession desk;
  desk.start({{"cwd", root().string()}});
  ASSERT_TRUE(desk.wait_for_session_end());
  const auto events = desk.events();
  // Each stream is compared on its own, since two separate pipes give no order between their
  // texts.
  EXPECT_EQ(joined(events, "stdout"), "to stdout\n");
  EXPECT_EQ(joined(events, "stderr"), "to stderr\n");
}

TEST_F(TerminalSession, ChildRunsWithDeskVariablesInTheChosenDirectory) {
  // Both variables start with other values, so the child shows the expected ones only if the
  // launch replaces them rather than filling in what is absent.
  set_env("VELUNE_DESK", "0");
  set_env("QUINDO_CODE_ENTRYPOINT", "terminal");
  use_cli(fixture("term_env_cwd"));
  const fs::path workspace = root() / "work space";
  const fs::path other = root() / "其他";
  fs::create_directories(workspace);
  fs::create_directories(other);
  // argc=1 means that the program got its own name and no further arguments.
  const auto expected = [](const fs::path& dir) {
    return "VELUNE_DESK=1\nQUINDO_CODE_ENTRYPOINT=velune-desk\ncwd=" + path_string(dir) +
           "\nargc=1\n";
  };

  DeskSession desk;
  desk.expect_ok("set_workspace_cwd", {{"cwd", path_string(workspace)}});
  desk.start();
  ASSERT_TRUE(desk.wait_for_session_end());
  EXPECT_EQ(joined(desk.take_events(), "stdout"), expected(workspace));

  // A cwd given with the start wins over the workspace directory set earlier, which is still in
  // force here.
  desk.start({{"cwd", path_string(other)}});
  ASSERT_TRUE(desk.wait_for_session_end());
  EXPECT_EQ(joined(desk.take_events(), "stdout"), expected(other));
}

TEST_F(TerminalSession, RestartKillsAndReapsTheEarlierChildBeforeStarting) {
  use_cli(fixture("term_echo_hex"));
  DeskSession desk;
  desk.start();
  // Waits for the newline rather than for "pid ", so that the whole number has arrived before it
  // is parsed. For "pid 4321" and a newline, substr(4) leaves the digits and stol stops at the
  // line's end.
  ASSERT_TRUE(desk.wait_for_text("stdout", "\n"));
  const long first = std::stol(joined(desk.take_events(), "stdout").substr(4));

  const std::uint64_t second = desk.start();
  // Checked once, without polling: the earlier child must already be reaped when the second start
  // returns.
  EXPECT_FALSE(testing::process_exists(first)) << "the earlier child is still there";
  desk.expect_ok("write_velune_terminal", {{"data", "z"}});
  ASSERT_TRUE(desk.wait_for_text("stdout", "7a"));
  ASSERT_TRUE(desk.wait_for_session_end());  // the earlier session's two notices

  // Each event names its session: the earlier one's late output and end notices cannot be taken
  // for the new session's.
  for (const auto& event : desk.events()) {
    // Session numbers rise by one with each start. The new child is still running, so both end
    // notices belong to the session before it.
    if (event.stream == "system") EXPECT_EQ(event.session, second - 1) << event.data;
    // "7a" is the echo of "z". The pid lines are decimal and cannot contain it, so a match is the
    // new child's answer.
    if (event.data.find("7a") != std::string::npos) EXPECT_EQ(event.session, second) << event.data;
  }
}

TEST_F(TerminalSession, ADirectoryWithANulIsRefusedNotCutShort) {
  use_cli(fixture("term_env_cwd"));
  DeskSession desk;
  // Eleven is the NUL plus the ten characters of "/elsewhere". The part before the NUL is a
  // directory that exists, so a path cut short there would start a session instead of failing.
  const std::string cut = root().string() + std::string("\0/elsewhere", 11);
  EXPECT_EQ(desk.error_of("spawn_velune_terminal", {{"cwd", cut}}),
            system_words(SystemFailure::kInvalidArgument));
  EXPECT_EQ(desk.error_of("write_velune_terminal", {{"data", "a"}}), kNotStarted);
  EXPECT_TRUE(desk.events().empty());
}

// One start that must fail. With no cwd the argument is left out of the call, which differs from
// an empty one, passed on as it is.
struct FailedStart {
  const char* label;
  bool remove_cli;
  std::optional<std::string> cwd;  // relative to the sandbox root
};

// Without this GoogleTest would print the row as raw bytes. It has to stay in the row's namespace
// to be found.
void PrintTo(const FailedStart& row, std::ostream* out) {
  *out << row.label;
}

class TerminalStartFailure : public TerminalSession,
                             public ::testing::WithParamInterface<FailedStart> {};

// A first session is started from a copy of the helper, so that moving the program away leaves the
// shared fixture alone. The second start then fails, and has to leave neither the old session nor
// a half-made new one.
TEST_P(TerminalStartFailure, AnswersTheSystemTextAndLeavesNoSession) {
  const FailedStart& row = GetParam();
  const fs::path cli = root() / "bin" / "velune";
  fs::create_directories(cli.parent_path());
  fs::copy_file(fixture("term_echo_hex"), cli);
  use_cli(cli.string());
  DeskSession desk;
  desk.start({{"cwd", root().string()}});
  ASSERT_TRUE(desk.wait_for_text("stdout", "pid "));

  // Moved away, not removed: Windows keeps a running program's file in place.
  if (row.remove_cli) fs::rename(cli, root() / "bin" / "moved");
  json args = json::object();
  // The empty value is not joined to the root: that would name the root itself, which exists, and
  // the start would succeed.
  if (row.cwd) args["cwd"] = row.cwd->empty() ? "" : (root() / *row.cwd).string();
  const std::string error = desk.error_of("spawn_velune_terminal", args);
  const std::string expected = row.remove_cli ? system_words(SystemFailure::kMissingProgram)
                                              : system_words(SystemFailure::kMissingDirectory);
  EXPECT_NE(error.find(expected), std::string::npos) << error;
  ASSERT_TRUE(desk.wait_for_session_end());  // the earlier session was stopped first
  EXPECT_EQ(desk.error_of("write_velune_terminal", {{"data", "a"}}), kNotStarted);
}

INSTANTIATE_TEST_SUITE_P(Rows, TerminalStartFailure,
                         ::testing::Values(FailedStart{"MissingDirectory", false, "no-such-dir"},
                                           FailedStart{"EmptyDirectory", false, ""},
                                           FailedStart{"MissingProgram", true, std::nullopt}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(TerminalSession, FloodArrivesWholeAndInOrderOneEventPerRead) {
  // Four MiB is 1024 reads of 4096 bytes at the least, so lost or reordered chunks have many
  // chances to show.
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
  // The 4095 letters and the first byte of "中" fill one read of 4096; its other two bytes come
  // with the next. The output ends in two bytes of an unfinished character, which no later read
  // can complete, so they arrive as lossy_utf8 renders them.
  EXPECT_EQ(joined(events, "stdout"), std::string(4095, 'a') + "中b" + lossy_utf8("\xE4\xB8"));
  std::vector<std::string> chunks;
  for (const auto& event : events) {
    if (event.stream == "stdout") chunks.push_back(event.data);
  }
  ASSERT_GE(chunks.size(), 2u);
  // The last chunk is left out because the unfinished character at the end may rightly become a
  // replacement there. In an earlier chunk it would mean that a character was split.
  for (std::size_t i = 0; i + 1 < chunks.size(); ++i) {
    EXPECT_EQ(chunks[i].find(replacement), std::string::npos) << "chunk " << i;
  }
}

TEST_F(TerminalSession, ChildThatStopsReadingNeverHoldsUpCommands) {
  use_cli(fixture("term_no_read"));
  DeskSession desk;
  desk.start();
  ASSERT_TRUE(desk.wait_for_text("stdout", "waiting"));

  // Far more than the pipe holds: every call is taken and answered at once (the queue has
  // room), and other commands go on.
  const json chunk = {{"data", std::string(64 * 1024, 'x')}};
  for (int i = 0; i < 64; ++i) {
    const ordered_json answer = desk.call("write_velune_terminal", chunk);
    ASSERT_TRUE(answer.contains("ok")) << i << ": " << answer.dump();
  }
  EXPECT_TRUE(desk.call("get_workspace_cwd").contains("ok"));
  desk.expect_ok("stop_velune_terminal");
  ASSERT_TRUE(desk.wait_for_session_end());
}

}  // namespace
}  // namespace velune
