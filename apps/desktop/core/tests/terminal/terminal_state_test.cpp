// The session's parts in process: decoding across reads, a sink that makes the readers wait,
// and queued input.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "common/text.hpp"
#include "support/terminal_events.hpp"
#include "support/test_env.hpp"
#include "support/wait.hpp"
#include "terminal/terminal_output.hpp"
#include "terminal/terminal_readers.hpp"
#include "terminal/terminal_state_fixture.hpp"

namespace velune {
namespace {

using testing::count;
using testing::fixture;
using testing::flood_text;
using testing::joined;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// U+FFFD in UTF-8, the character that stands in for bytes that cannot be decoded.
const std::string kReplacement = "\xEF\xBF\xBD";

// --- decoding across reads -------------------------------------------------------------------

struct DecodeCase {
  const char* label;
  std::vector<std::string> reads;
  std::vector<std::string> texts;  // one per read, possibly empty
  // What finish() gives after the last read: empty unless the stream stopped inside a character.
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
    // The bytes go straight into the decoder's own buffer, as a read would put them, and take() is
    // then told how many arrived. The target is asked for again before each read.
    std::copy(read.begin(), read.end(), decoder.read_target());
    texts.push_back(decoder.take(read.size()));
  }
  EXPECT_EQ(texts, row.texts);
  EXPECT_EQ(decoder.finish(), row.at_end);
}

// A lead byte alone may still become a character, so it yields no text yet: E4 gives "", and the
// "A" after it proves it broken, giving the replacement and then "A". FF and a stray 80 can never
// start a character, so they are replaced in the same read.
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
  // Besides whole characters: overlong forms (E0 80, C0 80), a surrogate (ED A0 80), a value above
  // U+10FFFF (F4 90 80 80) and two cut-off endings. The "A" is a separate literal because a hex
  // escape would swallow it as another digit.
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
    // Both ends are included, so an empty read before or after the whole sample is covered too:
    // "a中b" has five bytes and gets six cuts.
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

// --- the session in process ------------------------------------------------------------------

TEST_F(TerminalStateTest, FullSinkPausesReadingSoTheChildWaitsAndNothingIsLost) {
  constexpr std::size_t kBytes = 1 << 20;  // far more than a pipe holds
  const fs::path done = root() / "done";
  // Both variables must be set before the spawn, since the child takes its environment from there.
  set_env("TERM_FLOOD_BYTES", std::to_string(kBytes));
  set_env("TERM_DONE_FILE", done.string());
  use_cli(fixture("term_flood"));
  // Held before the spawn, so that even the first chunk finds the sink closed.
  m_sink.hold();
  ASSERT_TRUE(spawn());
  ASSERT_TRUE(m_sink.wait_until([](const auto&, int inside) { return inside > 0; }));

  EXPECT_TRUE(testing::never_within([&] { return fs::exists(done); }, 300ms))
      << "the child finished writing while the sink was full";
  // The one chunk whose delivery is being held; a second would mean that reading went on.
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

  // A reader is still inside the sink and is let go only below, so a stop that waited for the
  // readers would hang here.
  EXPECT_TRUE(stop_velune_terminal(m_state));
  EXPECT_EQ(write_velune_terminal(m_state, "a").error(), "终端尚未启动");
  m_sink.release();
  EXPECT_TRUE(m_sink.wait_for_session_end());
}

TEST_F(TerminalStateTest, QueuedInputReachesALateReaderWholeAndInOrder) {
  set_env("TERM_ECHO_DELAY_MS", "1000");  // reads nothing for a second
  use_cli(fixture("term_echo_hex"));
  ASSERT_TRUE(spawn());
  std::string sent;
  for (char letter = 'a'; letter < 'a' + 6; ++letter) {
    // A different letter per chunk makes a swapped or missing chunk show up in the comparison.
    const std::string chunk(50 * 1024, letter);  // six of them overfill the pipe
    // Accepted without waiting for the child to read: what the pipe cannot take stays in the input
    // queue.
    ASSERT_TRUE(write_velune_terminal(m_state, chunk));
    sent += chunk;
  }
  std::string hex;
  // Two digits per byte, so the 307200 bytes sent become 614400 digits.
  for (unsigned char byte : sent) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  ASSERT_TRUE(m_sink.wait_until(
      [&](const auto& events, int) { return joined(events, "stdout").size() >= hex.size(); }));
  const std::string out = joined(m_sink.events(), "stdout");
  // The child's first line is its pid; the echoed bytes start after that line feed.
  EXPECT_EQ(out.substr(out.find('\n') + 1), hex);
  EXPECT_TRUE(stop_velune_terminal(m_state));
}

}  // namespace
}  // namespace velune
