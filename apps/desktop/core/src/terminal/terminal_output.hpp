#pragma once
// What the embedded session sends to the page, and the loop that turns a pipe into events.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/event_sink.hpp"
#include "common/json.hpp"

namespace velune {

inline constexpr std::string_view kTerminalOutputEvent = "terminal-output";
inline constexpr std::string_view kSessionEndedNotice = "\r\n[velune 会话已退出]\r\n";
inline constexpr std::size_t kTerminalReadSize = 4096;

// Payload of "terminal-output": "stdout", "stderr" or "system", the text, and the number of the
// session that wrote it, so that a late end notice of an earlier session cannot end a newer one.
struct TerminalOutput {
  std::string stream;
  std::string data;
  std::uint64_t session = 0;
};

ordered_json to_json(const TerminalOutput& output);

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

// Reads `fd` in chunks of up to 4096 bytes, emitting one event under `stream` per read that
// yields text, until end of stream or a read error (reported on "stderr"), then emits the
// end-of-session notice, each event marked with `session`. Returns without another event as
// soon as `stop_fd` (when >= 0) becomes readable. Blocks in the sink when it applies
// back-pressure. Does not close `fd`.
void pump_terminal_stream(EventSink& events, int fd, std::string_view stream, int stop_fd,
                          std::uint64_t session = 0);

}  // namespace velune
