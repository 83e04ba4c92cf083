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
#include "support/terminal_events.hpp"
#include "support/test_env.hpp"
#include "terminal/terminal_output.hpp"
#include "terminal/terminal_readers.hpp"
#include "terminal/terminal_state.hpp"

namespace velune {
namespace {

using testing::children_of_this_process;
using testing::count;
using testing::entries_in;
using testing::fixture;
using testing::flood_text;
using testing::joined;
using testing::settles;
using testing::TerminalRecorder;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kPatience = 30s;
const std::string kReplacement = "\xEF\xBF\xBD";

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

TEST(TerminalReader, ReadFailureIsReportedOnStderrThenTheSessionEnds) {
  TerminalRecorder sink;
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

  TerminalRecorder m_sink;  // declared first: outlives the readers of m_state
  AppHandle m_app = make_app_handle(m_sink);
  TerminalState m_state;
};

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
  EXPECT_EQ(count(m_sink.events(), "stdout"), 1u);

  m_sink.release();
  ASSERT_TRUE(m_sink.wait_for_session_end());
  EXPECT_TRUE(fs::exists(done));
  EXPECT_EQ(joined(m_sink.events(), "stdout"), flood_text(kBytes));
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
  ASSERT_TRUE(m_sink.wait_until(
      [&](const auto& events, int) { return joined(events, "stdout").size() >= hex.size(); }));
  const std::string out = joined(m_sink.events(), "stdout");
  EXPECT_EQ(out.substr(out.find('\n') + 1), hex);
  EXPECT_TRUE(stop_velune_terminal(m_state));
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
