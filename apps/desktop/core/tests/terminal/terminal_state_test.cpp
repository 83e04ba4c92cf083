// The session's parts in process: decoding across reads, read failures, a sink that makes the
// readers wait, queued input, leaks over many sessions, and destruction.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "common/app_handle.hpp"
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

constexpr auto kPatience = 30s;
const std::string kReplacement = "\xEF\xBF\xBD";

std::string fixture(const std::string& name) {
  return (fs::path(VELUNE_TEST_FIXTURES_DIR) / name).string();
}

// --- decoding across reads -------------------------------------------------------------------

struct DecodeCase {
  const char* label;
  std::vector<std::string> reads;
  std::vector<std::string> texts;  // one per read, possibly empty
  std::string at_end;
};

void PrintTo(const DecodeCase& row, std::ostream* out) {
  *out << row.label;
}

class StreamDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(StreamDecoding, CarriesIncompleteCharactersToTheNextRead) {
  const DecodeCase& row = GetParam();
  StreamDecoder decoder;
  std::vector<std::string> texts;
  for (const auto& read : row.reads) {
    std::copy(read.begin(), read.end(), decoder.read_target());
    texts.push_back(decoder.take(read.size()));
  }
  EXPECT_EQ(texts, row.texts);
  EXPECT_EQ(decoder.finish(), row.at_end);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StreamDecoding,
    ::testing::Values(
        DecodeCase{"Ascii", {"ab", "cd"}, {"ab", "cd"}, ""},
        DecodeCase{"ThreeByteSplitOneTwo", {"x\xE4", "\xB8\xADy"}, {"x", "中y"}, ""},
        DecodeCase{"ThreeByteSplitTwoOne", {"\xE4\xB8", "\xAD"}, {"", "中"}, ""},
        DecodeCase{"FourByteOverThreeReads", {"\xF0\x9F", "\x98", "\x80!"}, {"", "", "😀!"}, ""},
        DecodeCase{"InvalidByteIsNotHeld", {"a\xFF", "b"}, {"a" + kReplacement, "b"}, ""},
        DecodeCase{"StrayContinuationIsNotHeld", {"a\x80", "b"}, {"a" + kReplacement, "b"}, ""},
        DecodeCase{"LeadFollowedByAscii", {"\xE4", "A"}, {"", kReplacement + "A"}, ""},
        DecodeCase{"IncompleteAtEndOfStream", {"ok\xE4\xB8"}, {"ok"}, lossy_utf8("\xE4\xB8")}),
    [](const auto& info) { return std::string(info.param.label); });

// Wherever a read ends, the text is what decoding the whole stream at once gives, also for
// bytes that only later turn out to be invalid.
TEST(StreamDecoder, EverySplitDecodesLikeTheWholeStream) {
  const std::vector<std::string> samples = {
      "a中b",
      "x😀y",
      "\xE0\x80"
      "A",
      "\xED\xA0\x80"
      "z",
      "\xF4\x90\x80\x80",
      "\xC0\x80"
      "q",
      "\xF0\x9F\x98",
      "é\xE4\xB8",
  };
  for (const auto& whole : samples) {
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
      StreamDecoder decoder;
      std::string text;
      for (const std::string part : {whole.substr(0, cut), whole.substr(cut)}) {
        std::copy(part.begin(), part.end(), decoder.read_target());
        text += decoder.take(part.size());
      }
      text += decoder.finish();
      EXPECT_EQ(text, lossy_utf8(whole))
          << "cut at " << cut << " of " << ::testing::PrintToString(whole);
    }
  }
}

// --- a sink that records, and can hold the readers -------------------------------------------

class HoldingSink final : public EventSink {
 public:
  void emit(std::string_view event, const ordered_json& payload) override {
    std::unique_lock lock(m_mutex);
    EXPECT_EQ(event, kTerminalOutputEvent);
    m_events.push_back({payload["stream"].get<std::string>(), payload["data"].get<std::string>(),
                        payload["session"].get<std::uint64_t>()});
    ++m_inside;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return !m_holding; });
    --m_inside;
  }

  void hold() {
    std::lock_guard lock(m_mutex);
    m_holding = true;
  }
  void release() {
    std::lock_guard lock(m_mutex);
    m_holding = false;
    m_changed.notify_all();
  }

  bool wait_until(const std::function<bool(const std::vector<TerminalOutput>&, int)>& done) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, kPatience, [&] { return done(m_events, m_inside); });
  }
  bool wait_for_session_end(std::size_t sessions = 1) {
    return wait_until(
        [&](const auto& events, int) { return count(events, "system") == 2 * sessions; });
  }
  bool wait_for_text(const std::string& part) {
    return wait_until([&](const auto& events, int) {
      return joined(events, "stdout").find(part) != std::string::npos;
    });
  }

  std::vector<TerminalOutput> events() {
    std::lock_guard lock(m_mutex);
    return m_events;
  }

  static std::string joined(const std::vector<TerminalOutput>& events, const std::string& stream) {
    std::string text;
    for (const auto& event : events) {
      if (event.stream == stream) text += event.data;
    }
    return text;
  }
  static std::size_t count(const std::vector<TerminalOutput>& events, const std::string& stream) {
    std::size_t n = 0;
    for (const auto& event : events) n += event.stream == stream;
    return n;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<TerminalOutput> m_events;
  bool m_holding = false;
  int m_inside = 0;
};

TEST(TerminalReader, ReadFailureIsReportedOnStderrThenTheSessionEnds) {
  HoldingSink sink;
  const int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);  // read() fails with EISDIR
  ASSERT_GE(fd, 0);
  pump_terminal_stream(sink, fd, "stdout", -1);
  ::close(fd);
  const auto events = sink.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].stream, "stderr");
  EXPECT_EQ(events[0].data, "\r\n终端读取失败：" + os_error_text(EISDIR) + "\r\n");
  EXPECT_EQ(events[1].stream, "system");
  EXPECT_EQ(events[1].data, kSessionEndedNotice);
}

// --- the session in process ------------------------------------------------------------------

class TerminalStateTest : public testing::SandboxTest {
 protected:
  void use_cli(const std::string& path) { set_env("VELUNE_BIN", path); }
  Result<std::uint64_t> spawn() { return spawn_velune_terminal(m_app, m_state, root().string()); }

  HoldingSink m_sink;  // declared first: outlives the readers of m_state
  AppHandle m_app = make_app_handle(m_sink);
  TerminalState m_state;
};

std::string flood_text(std::size_t at_least) {
  std::string text;
  for (unsigned long n = 0; text.size() < at_least; ++n) {
    text += std::to_string(n) + " 终端输出 abcdefghijklmnopqrstuvwxyz\n";
  }
  return text;
}

TEST_F(TerminalStateTest, FullSinkPausesReadingSoTheChildWaitsAndNothingIsLost) {
  constexpr std::size_t kBytes = 1 << 20;  // far more than a pipe holds
  const fs::path done = root() / "done";
  set_env("TERM_FLOOD_BYTES", std::to_string(kBytes));
  set_env("TERM_DONE_FILE", done.string());
  use_cli(fixture("term_flood"));
  m_sink.hold();
  ASSERT_TRUE(spawn());
  ASSERT_TRUE(m_sink.wait_until([](const auto&, int inside) { return inside > 0; }));

  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(fs::exists(done)) << "the child finished writing while the sink was full";
  EXPECT_EQ(HoldingSink::count(m_sink.events(), "stdout"), 1u);

  m_sink.release();
  ASSERT_TRUE(m_sink.wait_for_session_end());
  EXPECT_TRUE(fs::exists(done));
  EXPECT_EQ(HoldingSink::joined(m_sink.events(), "stdout"), flood_text(kBytes));
}

TEST_F(TerminalStateTest, StopAnswersWhileTheSinkHoldsTheReaders) {
  use_cli(fixture("term_flood"));
  m_sink.hold();
  ASSERT_TRUE(spawn());
  ASSERT_TRUE(m_sink.wait_until([](const auto&, int inside) { return inside > 0; }));

  EXPECT_TRUE(stop_velune_terminal(m_state));
  EXPECT_EQ(write_velune_terminal(m_state, "a").error(), "终端尚未启动");
  m_sink.release();
  EXPECT_TRUE(m_sink.wait_for_session_end());
}

TEST_F(TerminalStateTest, QueuedInputReachesALateReaderWholeAndInOrder) {
  const fs::path late =
      write_file(root() / "late-reader",
                 "#!/bin/sh\nsleep 1\nexec '" + fixture("term_echo_hex") + "'\n", true);
  use_cli(late.string());
  ASSERT_TRUE(spawn());
  std::string sent;
  for (char letter = 'a'; letter < 'a' + 6; ++letter) {
    const std::string chunk(50 * 1024, letter);  // six of them overfill the pipe
    ASSERT_TRUE(write_velune_terminal(m_state, chunk));
    sent += chunk;
  }
  std::string hex;
  for (unsigned char byte : sent) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  ASSERT_TRUE(m_sink.wait_until([&](const auto& events, int) {
    return HoldingSink::joined(events, "stdout").size() >= hex.size();
  }));
  const std::string out = HoldingSink::joined(m_sink.events(), "stdout");
  EXPECT_EQ(out.substr(out.find('\n') + 1), hex);
  EXPECT_TRUE(stop_velune_terminal(m_state));
}

TEST_F(TerminalStateTest, ManySessionsLeaveNoDescriptorThreadOrChild) {
  const std::string reading = fixture("term_echo_hex");
  const std::string exiting = fixture("term_exit_now");
  use_cli(reading);
  ASSERT_TRUE(spawn());  // GLib starts its own helper thread once
  ASSERT_TRUE(stop_velune_terminal(m_state));
  ASSERT_TRUE(m_sink.wait_for_session_end());
  ASSERT_TRUE(settles([] { return children_of_this_process() == 0; }, kPatience));
  const std::size_t fds = entries_in("/proc/self/fd");
  const std::size_t threads = entries_in("/proc/self/task");

  std::size_t sessions = 1;
  for (int cycle = 0; cycle < 200; ++cycle) {
    use_cli(cycle % 3 == 2 ? exiting : reading);
    ASSERT_TRUE(spawn());
    ++sessions;
    if (cycle % 4 == 1) {  // a restart without a stop in between
      ASSERT_TRUE(spawn());
      ++sessions;
    }
    (void)write_velune_terminal(m_state, "x");
    ASSERT_TRUE(stop_velune_terminal(m_state));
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

  // A child that exits by itself is reaped without a stop.
  use_cli(exiting);
  ASSERT_TRUE(spawn());
  ASSERT_TRUE(m_sink.wait_for_session_end(sessions + 1));
  EXPECT_TRUE(settles([] { return children_of_this_process() == 0; }, kPatience));
}

// The window closes while the command thread may be starting a session: whichever comes
// first, no child is left running once the close has returned, and later starts are refused.
TEST_F(TerminalStateTest, CloseDuringAStartLeavesNoChildBehind) {
  use_cli(fixture("term_echo_hex"));
  for (int round = 0; round < 60; ++round) {
    TerminalState state;
    std::thread starter([&] { (void)spawn_velune_terminal(m_app, state, root().string()); });
    std::this_thread::sleep_for(std::chrono::microseconds(round * 100));
    close_velune_terminal(state);
    starter.join();
    ASSERT_TRUE(settles([] { return children_of_this_process() == 0; }, 5s))
        << "round " << round << ": a session child outlived the close";
    const auto late = spawn_velune_terminal(m_app, state, root().string());
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error(), "应用正在退出，未启动终端");
  }
}

TEST_F(TerminalStateTest, DestructionEndsTheSessionEvenWhenAGrandchildHoldsThePipes) {
  const fs::path pids = root() / "pids";
  const fs::path cli = write_file(
      root() / "with-grandchild",
      "#!/bin/sh\nsleep 120 &\necho \"$$ $!\" > '" + pids.string() + "'\necho started\nexec cat\n",
      true);
  use_cli(cli.string());
  auto state = std::make_unique<TerminalState>();
  ASSERT_TRUE(spawn_velune_terminal(m_app, *state, root().string()));
  ASSERT_TRUE(m_sink.wait_for_text("started"));
  pid_t child = 0;
  pid_t grandchild = 0;
  ASSERT_EQ(std::sscanf(testing::read_file(pids).c_str(), "%d %d", &child, &grandchild), 2);

  auto destroyed = std::async(std::launch::async, [&] { state.reset(); });
  const bool finished = destroyed.wait_for(kPatience) == std::future_status::ready;
  EXPECT_EQ(::kill(grandchild, 0), 0) << "only the child itself is killed";
  ::kill(grandchild, SIGKILL);  // lets a stuck reader go, so a failure does not hang here
  destroyed.wait();
  EXPECT_TRUE(finished) << "destruction waited for the grandchild";
  EXPECT_EQ(::kill(child, 0), -1);
}

}  // namespace
}  // namespace velune
