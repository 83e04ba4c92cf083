/*
 * Turns the raw bytes of a session's pipe into text events. The pump reads straight into the
 * decoder's buffer, and take() gives back the complete characters while keeping a split one for
 * the next read. Each pump has its own decoder, so streams never mix their held bytes.
 */
#include "terminal/terminal_output.hpp"

#include <cstring>

#include "common/text.hpp"

namespace velune {

std::string read_failure_notice(std::string_view error_text) {
  return "\r\n终端读取失败：" + std::string(error_text) + "\r\n";
}

namespace {

// Valid output is by far the common case, and checking it is faster than the lossy decoder.
std::string decode(std::string_view bytes) {
  if (is_valid_utf8_fast(bytes)) return std::string(bytes);
  return lossy_utf8(bytes);
}

}  // namespace

std::string StreamDecoder::take(std::size_t count) {
  const std::string_view bytes(m_buffer.data(), m_held + count);
  // If a read ends with two bytes of a three-byte character, the prefix stops before them and
  // m_held becomes 2; the next read lands behind them, and its take() counts them in again.
  const std::size_t complete = utf8_complete_prefix(bytes);
  std::string text = decode(bytes.substr(0, complete));
  m_held = bytes.size() - complete;
  // The ranges may overlap, hence memmove.
  std::memmove(m_buffer.data(), m_buffer.data() + complete, m_held);
  return text;
}

std::string StreamDecoder::finish() {
  std::string text = lossy_utf8(std::string_view(m_buffer.data(), m_held));
  m_held = 0;
  return text;
}

namespace {

void emit_output(EventSink& events, std::string_view stream, std::string data,
                 std::uint64_t session) {
  try {
    events.emit_output(TerminalOutput{std::string(stream), std::move(data), session});
  } catch (...) {
    // A sink that cannot deliver loses the event; the session goes on.
  }
}

}  // namespace

void pump_terminal_reads(EventSink& events, std::string_view stream, std::uint64_t session,
                         const ChunkReader& read_chunk) {
  StreamDecoder decoder;
  for (;;) {
    const ChunkRead read = read_chunk(decoder.read_target());
    if (read.kind == ChunkRead::Kind::stopped) return;
    if (read.kind != ChunkRead::Kind::data) {
      if (std::string tail = decoder.finish(); !tail.empty()) {
        emit_output(events, stream, std::move(tail), session);
      }
      if (read.kind == ChunkRead::Kind::failed) {
        emit_output(events, "stderr", read_failure_notice(read.error), session);
      }
      break;
    }
    // A read of zero bytes, or one that still leaves a character incomplete, gives no text and so
    // no event.
    if (std::string text = decoder.take(read.count); !text.empty()) {
      emit_output(events, stream, std::move(text), session);
    }
  }
  emit_output(events, "system", std::string(kSessionEndedNotice), session);
}

}  // namespace velune
