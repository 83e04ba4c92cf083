#pragma once
// What the embedded session sends to the page, and the loop that turns a pipe into events.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "common/event_sink.hpp"
#include "common/json.hpp"

namespace velune {

inline constexpr std::string_view kSessionEndedNotice = "\r\n[velune 会话已退出]\r\n";
inline constexpr std::size_t kTerminalReadSize = 4096;

std::string read_failure_notice(std::string_view error_text);

// Decodes a byte stream read in chunks so that a character split between two reads comes out
// whole: an incomplete sequence at the end of a read (at most three bytes) waits for the next.
class StreamDecoder {
 public:
  // Room for the next read: kTerminalReadSize bytes.
  char* read_target() { return m_buffer.data() + m_held; }
  // Takes `count` bytes written to read_target(); returns the text of every complete
  // character (invalid bytes become U+FFFD), possibly empty.
  std::string take(std::size_t count);
  // At end of stream: what is still held, as U+FFFD.
  std::string finish();

 private:
  std::array<char, kTerminalReadSize + 3> m_buffer{};
  std::size_t m_held = 0;
};

// What one read of a session's pipe gave: some bytes, the end of the stream, a failure in the
// system's words, or the reader being told to stop.
struct ChunkRead {
  enum class Kind { data, ended, failed, stopped };
  Kind kind = Kind::data;
  std::size_t count = 0;
  std::string error;

  static ChunkRead of(std::size_t count) { return {Kind::data, count, {}}; }
  static ChunkRead ended() { return {Kind::ended, 0, {}}; }
  static ChunkRead stopped() { return {Kind::stopped, 0, {}}; }
  static ChunkRead failed(std::string error) { return {Kind::failed, 0, std::move(error)}; }
};

// Reads up to kTerminalReadSize bytes into the target it is given.
using ChunkReader = std::function<ChunkRead(char* target)>;

// Turns a pipe into events: one event under `stream` per read that yields text, until end of
// stream or a failure (reported on "stderr"), then the end-of-session notice, each event
// marked with `session`. A stop returns at once without another event. Blocks in the sink when
// it applies back-pressure.
void pump_terminal_reads(EventSink& events, std::string_view stream, std::uint64_t session,
                         const ChunkReader& read_chunk);

}  // namespace velune
