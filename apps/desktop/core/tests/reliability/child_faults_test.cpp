// Children that misbehave: binary garbage on both pipes, and hundreds of start/stop cycles over
// children that read, never read, exit at once or spew garbage, with restarts in between.

#include <gtest/gtest.h>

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

#include "common/app_handle.hpp"
#include "common/json.hpp"
#include "common/text.hpp"
#include "support/process_census.hpp"
#include "support/terminal_events.hpp"
#include "support/test_env.hpp"
#include "support/wait.hpp"
#include "terminal/terminal_output.hpp"
#include "terminal/terminal_state.hpp"

namespace velune {
namespace {

using testing::children_of_this_process;
using testing::eventually;
using testing::fixture;
using testing::open_handles;
using testing::steady;
using testing::TerminalRecorder;
using testing::threads_of_this_process;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kPatience = 60s;
// How long a count must stay the same to be taken as a baseline.
constexpr auto kQuiet = 300ms;

class ChildFaults : public testing::SandboxTest {
 protected:
  void use_cli(const std::string& path) { set_env("VELUNE_BIN", path); }
  // On pipes unless a test chooses the terminal device: each output stream has its own reader
  // and end notice.
  Result<std::uint64_t> spawn() {
    return spawn_velune_terminal(m_app, m_state, {root().string(), m_device, std::nullopt});
  }
  // End notices of one session: one per output stream, on the device the system gave (a
  // system without terminal devices runs the session on pipes).
  std::size_t notices_per_session() const {
    return m_device == platform::SessionDevice::terminal ? 1 : 2;
  }
  bool wait_for_sessions_end(std::size_t sessions) {
    return m_sink.wait_until([&](const auto& events, int) {
      return testing::count(events, "system") == notices_per_session() * sessions;
    });
  }

  platform::SessionDevice m_device = platform::SessionDevice::pipes;

  TerminalRecorder m_sink{kPatience};  // declared first: outlives the readers of m_state
  AppHandle m_app = make_app_handle(m_sink);
  TerminalState m_state;
};

// The bytes term_garbage writes to standard output (standard error gets them reversed).
std::string garbage_pattern() {
  const std::string extras = "\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80\xe4\xb8" + std::string(1, '\0') +
                             "\xf0\x9f\x98\xe4\xb8\xad\xf0\x9f\x98\x80\xff\xfe\x80\x80";
  std::string pattern;
  for (int round = 0; round < 8; ++round) {
    for (int byte = 0; byte < 256; ++byte) pattern += static_cast<char>((byte * 7 + round) & 0xff);
    pattern += extras;
  }
  return pattern;
}

TEST_F(ChildFaults, BinaryGarbageArrivesLossilyDecodedWholeAndInOrderOnEachPipe) {
  const std::string pattern = garbage_pattern();
  const std::string reversed(pattern.rbegin(), pattern.rend());
  std::string out;
  std::string err;
  for (int repeat = 0; repeat < 16; ++repeat) {
    out += pattern;
    err += reversed;
  }
  use_cli(fixture("term_garbage"));
  ASSERT_TRUE(spawn());
  ASSERT_TRUE(m_sink.wait_for_session_end(1));
  // NULs are kept, each invalid sequence is one U+FFFD, nothing is dropped or reordered.
  EXPECT_EQ(m_sink.joined("stdout"), lossy_utf8(out));
  EXPECT_EQ(m_sink.joined("stderr"), lossy_utf8(err));
  EXPECT_TRUE(stop_velune_terminal(m_state));
}

// Start/stop cycles over children of every kind. The children run round the row's list; every
// `restart_period`th cycle (at cycle % period == 1) starts again without a stop in between, and
// every `large_input_period`th (at cycle % period == 0) writes more input than a pipe holds.
struct CycleCase {
  const char* label;
  std::vector<const char*> children;
  int cycles;
  int restart_period;      // 0: never
  int large_input_period;  // 0: never
  platform::SessionDevice device = platform::SessionDevice::pipes;
};

void PrintTo(const CycleCase& row, std::ostream* out) {
  *out << row.label;
}

// The sessions started, by number and child, that have not given all their end notices.
std::string unended_sessions(const std::vector<TerminalOutput>& events,
                             const std::vector<std::pair<std::uint64_t, std::string>>& started,
                             int notices_each) {
  std::map<std::uint64_t, int> notices;
  for (const auto& event : events) {
    if (event.stream == "system") ++notices[event.session];
  }
  std::string unended = "sessions without all their end notices:";
  for (const auto& [session, child] : started) {
    if (notices[session] < notices_each)
      unended += " " + std::to_string(session) + " (" + child + ")";
  }
  return unended;
}

class StartStopCycles : public ChildFaults, public ::testing::WithParamInterface<CycleCase> {};

// Every row: no zombie, descriptor, thread or child is left, and a child that exits by itself
// afterwards is still reaped without a stop.
TEST_P(StartStopCycles, LeaveNoZombieDescriptorThreadOrChild) {
  const CycleCase& row = GetParam();
  m_device = row.device;
  use_cli(fixture(row.children[0]));
  ASSERT_TRUE(spawn());  // GLib starts its own helper thread once
  m_device = velune_terminal_device(m_state).value_or(m_device);
  ASSERT_TRUE(stop_velune_terminal(m_state));
  ASSERT_TRUE(wait_for_sessions_end(1));
  ASSERT_TRUE(eventually([] { return children_of_this_process() == 0; }, kPatience));
  // The first session's teardown may still be closing its descriptors and ending its threads.
  const std::size_t handles = steady(open_handles, kQuiet, kPatience);
  const std::size_t threads = steady(threads_of_this_process, kQuiet, kPatience);

  std::size_t sessions = 1;
  std::vector<std::pair<std::uint64_t, std::string>> started;
  // The start's error text, empty when it started: a failed start says why.
  const auto start = [&](const std::string& child) {
    auto session = spawn();
    ++sessions;
    if (!session) return "start failed: " + session.error();
    started.emplace_back(session.value(), child);
    return std::string();
  };
  const int cycles = testing::process_rounds(row.cycles);
  for (int cycle = 0; cycle < cycles; ++cycle) {
    const std::string child = row.children[static_cast<std::size_t>(cycle) % row.children.size()];
    use_cli(fixture(child));
    ASSERT_EQ(start(child), "") << "cycle " << cycle;
    if (row.restart_period != 0 && cycle % row.restart_period == 1) {
      ASSERT_EQ(start(child), "") << "restart at cycle " << cycle;
    }
    // Input for a child that may already be gone, or that never reads it.
    const bool large = row.large_input_period != 0 && cycle % row.large_input_period == 0;
    (void)write_velune_terminal(m_state, std::string(large ? 100000 : 1, 'x'));
    ASSERT_TRUE(stop_velune_terminal(m_state)) << "cycle " << cycle;
  }
  ASSERT_TRUE(wait_for_sessions_end(sessions))
      << unended_sessions(m_sink.events(), started, static_cast<int>(notices_per_session()));
  EXPECT_TRUE(eventually(
      [&] { return open_handles() == handles && threads_of_this_process() == threads; }, kPatience))
      << "descriptors or handles " << open_handles() << " (were " << handles << "), threads "
      << threads_of_this_process() << " (were " << threads << ")";
  EXPECT_TRUE(eventually([] { return children_of_this_process() == 0; }, kPatience));

  use_cli(fixture("term_exit_now"));
  ASSERT_TRUE(spawn());
  ASSERT_TRUE(wait_for_sessions_end(sessions + 1));
  EXPECT_TRUE(eventually([] { return children_of_this_process() == 0; }, kPatience));
}

INSTANTIATE_TEST_SUITE_P(
    Children, StartStopCycles,
    ::testing::Values(CycleCase{"FiveHundredOverReadingSilentExitingAndGarbageChildren",
                                {"term_echo_hex", "term_no_read", "term_exit_now", "term_garbage"},
                                500,
                                0,
                                7},
                      CycleCase{"TwoHundredWithRestartsWithoutAStop",
                                {"term_echo_hex", "term_echo_hex", "term_exit_now"},
                                200,
                                4,
                                0},
                      CycleCase{"TwoHundredOnTheTerminalDeviceWithRestartsAndLargeInput",
                                {"term_echo_hex", "term_no_read", "term_exit_now", "term_garbage"},
                                200,
                                4,
                                7,
                                platform::SessionDevice::terminal}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace velune
