// The embedded session on a terminal device, driven through desk-invoke's session mode as the
// page drives it: what the child sees of its terminal, the line discipline between the keys and
// the child, the stored choice of device, and the end of the session's whole process group.

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>

#include "support/desk_session.hpp"
#include "support/process_census.hpp"
#include "support/terminal_events.hpp"
#include "support/test_env.hpp"
#include "support/wait.hpp"
#include "terminal/terminal_output.hpp"

namespace velune {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::DeskSession;
using testing::fixture;
using testing::joined;

const json kOnTerminal = {{"mode", "pty"}};

// What the device writes for a line feed (its output processing adds the carriage return).
std::string as_written(std::string text) {
  for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2) {
    text.insert(at, 1, '\r');
  }
  return text;
}

std::string without_carriage_returns(std::string text) {
  std::erase(text, '\r');
  return text;
}

class TerminalDevice : public testing::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    set_env("VELUNE_BIN", fixture("term_tty"));
  }
};

TEST_F(TerminalDevice, ChildSeesATerminalOfThePanelsSizeAndHearsEveryResize) {
  DeskSession desk;
  desk.start({{"mode", "pty"}, {"cols", 100}, {"rows", 30}});
  ASSERT_TRUE(desk.wait_for_text(
      "stdout",
      as_written("tty=111 size=100x30 leader=1 TERM=xterm-256color COLORTERM=truecolor\n")));

  desk.expect_ok("resize_velune_terminal", {{"cols", 120}, {"rows", 40}});
  ASSERT_TRUE(desk.wait_for_text("stdout", as_written("winch 1 size=120x40\n")));
  desk.expect_ok("resize_velune_terminal", {{"cols", 90}, {"rows", 20}});
  ASSERT_TRUE(desk.wait_for_text("stdout", as_written("winch 2 size=90x20\n")));

  // The next start begins with the last size the panel gave.
  desk.start(kOnTerminal);
  ASSERT_TRUE(desk.wait_for_text("stdout", "tty=111 size=90x20"));

  desk.expect_ok("stop_velune_terminal");
  // One output stream and one end notice per session.
  ASSERT_TRUE(
      desk.wait_events([](const auto& events) { return testing::count(events, "system") == 2; }));
  EXPECT_EQ(testing::count(desk.events(), "stderr"), 0u);
}

TEST_F(TerminalDevice, RefusesSizesAndModesItCannotUse) {
  DeskSession desk;
  const std::string bad_size = "终端尺寸无效：列数与行数须在 1 到 65535 之间";
  EXPECT_EQ(desk.error_of("resize_velune_terminal", {{"cols", 0}, {"rows", 24}}), bad_size);
  EXPECT_EQ(desk.error_of("resize_velune_terminal", {{"cols", 80}, {"rows", 65536}}), bad_size);
  EXPECT_NE(desk.error_of("resize_velune_terminal", {{"cols", 80}}).find("rows"),
            std::string::npos);
  EXPECT_EQ(desk.error_of("spawn_velune_terminal", {{"mode", "tty"}}),
            "未知的终端模式：tty（可选 pty 或 pipes）");
  EXPECT_EQ(desk.error_of("set_velune_terminal_mode", {{"mode", "PTY"}}),
            "未知的终端模式：PTY（可选 pty 或 pipes）");
  // A resize with no session only sets the size of the next one.
  desk.expect_ok("resize_velune_terminal", {{"cols", 70}, {"rows", 10}});
  desk.start(kOnTerminal);
  EXPECT_TRUE(desk.wait_for_text("stdout", "size=70x10"));
}

TEST_F(TerminalDevice, StoredChoiceAppliesToTheNextStartAndAnExplicitModeOverridesIt) {
  DeskSession desk;
  const auto mode = [&] { return desk.call("get_velune_terminal_mode")["ok"]; };
  EXPECT_EQ(mode(), "pty");  // nothing stored
  desk.call("spawn_velune_terminal");
  ASSERT_TRUE(desk.wait_for_text("stdout", "tty=111"));

  desk.expect_ok("set_velune_terminal_mode", {{"mode", "pipes"}});
  EXPECT_EQ(mode(), "pipes");
  EXPECT_EQ(testing::read_file(root() / "xdg-data" / "Velune Desk" / "terminal.json"),
            "{\n  \"mode\": \"pipes\"\n}");
  desk.take_events();
  desk.call("spawn_velune_terminal");
  ASSERT_TRUE(desk.wait_for_text("stdout", "tty=000 size=none leader=1 TERM="));

  desk.take_events();
  desk.start(kOnTerminal);
  ASSERT_TRUE(desk.wait_for_text("stdout", "tty=111"));
}

struct Keys {
  const char* label;
  const char* typed;
  const char* seen;  // what the child reports, as it writes it
};

void PrintTo(const Keys& row, std::ostream* out) {
  *out << row.label;
}

class TerminalKeys : public TerminalDevice, public ::testing::WithParamInterface<Keys> {};

// The keys reach the child through the terminal's line discipline, as in any terminal.
TEST_P(TerminalKeys, ReachTheChildThroughTheLineDiscipline) {
  DeskSession desk;
  desk.start(kOnTerminal);
  ASSERT_TRUE(desk.wait_for_text("stdout", "tty=111"));
  desk.expect_ok("write_velune_terminal", {{"data", GetParam().typed}});
  EXPECT_TRUE(desk.wait_for_text("stdout", as_written(GetParam().seen)))
      << without_carriage_returns(joined(desk.events(), "stdout"));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TerminalKeys,
    ::testing::Values(Keys{"CtrlCInterrupts", "\x03", "sigint\n"},
                      Keys{"CtrlDEndsInput", "\x04", "<eof>\n"},
                      // Enter is a carriage return; the child reads a line ending in a line feed,
                      // and the terminal echoes the keys.
                      Keys{"EnterEndsALine", "ab\r", "ab\nread 61620a\n"},
                      Keys{"EraseEditsTheLine",
                           "ax\x7f"
                           "b\r",
                           "read 61620a\n"}),
    [](const auto& info) { return std::string(info.param.label); });

class SessionEnd : public TerminalDevice, public ::testing::WithParamInterface<const char*> {};

// A program the CLI starts belongs to the session: stop ends it as well, on either device.
TEST_P(SessionEnd, StopEndsTheGrandchildToo) {
  set_env("TERM_TTY_GRANDCHILD", "1");
  DeskSession desk;
  desk.start({{"mode", GetParam()}});
  ASSERT_TRUE(desk.wait_for_text("stdout", "tty="));
  const std::string out = without_carriage_returns(joined(desk.events(), "stdout"));
  const long grandchild = std::stol(out.substr(out.find("grandchild ") + 11));
  ASSERT_TRUE(testing::process_running(grandchild));

  desk.expect_ok("stop_velune_terminal");
  EXPECT_TRUE(testing::eventually([&] { return !testing::process_running(grandchild); }, 10s))
      << "the grandchild outlived the stop";
  if (testing::process_running(grandchild)) ::kill(static_cast<pid_t>(grandchild), SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(Modes, SessionEnd, ::testing::Values("pty", "pipes"));

TEST_F(TerminalDevice, AChildThatIgnoresThePoliteSignalsIsForcedAfterTheGrace) {
  const fs::path cli = write_file(root() / "stubborn",
                                  "#!/bin/sh\ntrap '' HUP TERM INT\necho \"pid $$\"\n"
                                  "while :; do sleep 1; done\n",
                                  true);
  set_env("VELUNE_BIN", cli.string());
  DeskSession desk;
  desk.start(kOnTerminal);
  ASSERT_TRUE(desk.wait_for_text("stdout", "\n"));
  const std::string out = joined(desk.events(), "stdout");
  const long pid = std::stol(out.substr(out.find("pid ") + 4));
  desk.expect_ok("stop_velune_terminal");
  EXPECT_FALSE(testing::process_running(pid));
  EXPECT_TRUE(
      desk.wait_events([](const auto& events) { return testing::count(events, "system") == 1; }));
}

class LargeOutput : public TerminalDevice, public ::testing::WithParamInterface<const char*> {};

TEST_P(LargeOutput, TwentyMebibytesArriveWholeInReadSizedEvents) {
  constexpr std::size_t kBytes = 20 << 20;
  set_env("TERM_FLOOD_BYTES", std::to_string(kBytes));
  set_env("VELUNE_BIN", fixture("term_flood"));
  DeskSession desk;
  desk.start({{"mode", GetParam()}});
  const std::size_t notices = std::string(GetParam()) == "pty" ? 1 : 2;
  ASSERT_TRUE(desk.wait_events(
      [&](const auto& events) { return testing::count(events, "system") == notices; }));
  const auto events = desk.events();
  for (const auto& event : events) ASSERT_LE(event.data.size(), kTerminalReadSize + 3);
  std::string received = joined(events, "stdout");
  if (notices == 1) received = without_carriage_returns(received);
  EXPECT_TRUE(received == testing::flood_text(kBytes)) << received.size() << " bytes arrived";
}

INSTANTIATE_TEST_SUITE_P(Modes, LargeOutput, ::testing::Values("pty", "pipes"));

}  // namespace
}  // namespace velune
