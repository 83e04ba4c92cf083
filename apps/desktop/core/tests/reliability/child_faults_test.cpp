// Children that misbehave: binary garbage on both pipes, and hundreds of start/stop cycles over
// children that read, never read, exit at once or spew garbage.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/app_handle.hpp"
#include "common/json.hpp"
#include "common/text.hpp"
#include "support/process_census.hpp"
#include "support/test_env.hpp"
#include "terminal/terminal_output.hpp"
#include "terminal/terminal_state.hpp"

namespace velune {
namespace {

using testing::children_of_this_process;
using testing::entries_in;
using testing::settles;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kPatience = 60s;

std::string fixture(const std::string& name) {
  return (fs::path(VELUNE_TEST_FIXTURES_DIR) / name).string();
}

class RecordingSink final : public EventSink {
 public:
  void emit(std::string_view event, const ordered_json& payload) override {
    // What the page would receive: the record must serialise as it is.
    EXPECT_NO_THROW((void)payload.dump());
    std::lock_guard lock(m_mutex);
    EXPECT_EQ(event, kTerminalOutputEvent);
    m_events.push_back({payload["stream"].get<std::string>(), payload["data"].get<std::string>(),
                        payload["session"].get<std::uint64_t>()});
    m_changed.notify_all();
  }

  bool wait_for_session_end(std::size_t sessions) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, kPatience, [&] { return count("system") == 2 * sessions; });
  }

  std::string joined(const std::string& stream) {
    std::lock_guard lock(m_mutex);
    std::string text;
    for (const auto& event : m_events) {
      if (event.stream == stream) text += event.data;
    }
    return text;
  }

 private:
  std::size_t count(const std::string& stream) const {
    std::size_t n = 0;
    for (const auto& event : m_events) n += event.stream == stream;
    return n;
  }

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<TerminalOutput> m_events;
};

class ChildFaults : public testing::SandboxTest {
 protected:
  void use_cli(const std::string& path) { set_env("VELUNE_BIN", path); }
  Result<std::uint64_t> spawn() { return spawn_velune_terminal(m_app, m_state, root().string()); }

  RecordingSink m_sink;  // declared first: outlives the readers of m_state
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

TEST_F(ChildFaults, FiveHundredStartStopCyclesLeaveNoZombieDescriptorOrThread) {
  const std::vector<std::string> children = {fixture("term_echo_hex"), fixture("term_no_read"),
                                             fixture("term_exit_now"), fixture("term_garbage")};
  use_cli(children[0]);
  ASSERT_TRUE(spawn());  // GLib starts its own helper thread once
  ASSERT_TRUE(stop_velune_terminal(m_state));
  ASSERT_TRUE(m_sink.wait_for_session_end(1));
  ASSERT_TRUE(settles([] { return children_of_this_process() == 0; }, kPatience));
  const std::size_t fds = entries_in("/proc/self/fd");
  const std::size_t threads = entries_in("/proc/self/task");

  std::size_t sessions = 1;
  for (int cycle = 0; cycle < 500; ++cycle) {
    use_cli(children[static_cast<std::size_t>(cycle) % children.size()]);
    ASSERT_TRUE(spawn()) << "cycle " << cycle;
    ++sessions;
    // Input for a child that may already be gone, or that never reads it.
    (void)write_velune_terminal(m_state, std::string(cycle % 7 == 0 ? 100000 : 1, 'x'));
    ASSERT_TRUE(stop_velune_terminal(m_state)) << "cycle " << cycle;
  }
  ASSERT_TRUE(m_sink.wait_for_session_end(sessions));
  EXPECT_TRUE(settles(
      [&] {
        return entries_in("/proc/self/fd") == fds && entries_in("/proc/self/task") == threads;
      },
      kPatience))
      << "descriptors " << entries_in("/proc/self/fd") << " (were " << fds << "), threads "
      << entries_in("/proc/self/task") << " (were " << threads << ")";
  EXPECT_TRUE(settles([] { return children_of_this_process() == 0; }, kPatience));
}

}  // namespace
}  // namespace velune
