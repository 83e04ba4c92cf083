#include "terminal/terminal_output.hpp"

#ifndef _WIN32
#include <glib.h>
#include <poll.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>

#include "common/text.hpp"

namespace velune {

ordered_json to_json(const TerminalOutput& output) {
  ordered_json out;
  out["stream"] = output.stream;
  out["data"] = output.data;
  out["session"] = output.session;
  return out;
}

std::string read_failure_notice(std::string_view error_text) {
  return "\r\n终端读取失败：" + std::string(error_text) + "\r\n";
}

namespace {

#ifdef _WIN32
std::string decode(std::string_view bytes) {
  return lossy_utf8(bytes);
}
#else
// Valid output is by far the common case, and GLib checks it faster than the lossy decoder.
std::string decode(std::string_view bytes) {
  if (g_utf8_validate_len(bytes.data(), bytes.size(), nullptr)) return std::string(bytes);
  return lossy_utf8(bytes);
}
#endif

}  // namespace

std::string StreamDecoder::take(std::size_t count) {
  const std::string_view bytes(m_buffer.data(), m_held + count);
  const std::size_t complete = utf8_complete_prefix(bytes);
  std::string text = decode(bytes.substr(0, complete));
  m_held = bytes.size() - complete;
  std::memmove(m_buffer.data(), m_buffer.data() + complete, m_held);
  return text;
}

std::string StreamDecoder::finish() {
  std::string text = lossy_utf8(std::string_view(m_buffer.data(), m_held));
  m_held = 0;
  return text;
}

// Reading a file descriptor: POSIX pipes only (Windows pipes are HANDLEs read by their own
// backend).
#ifndef _WIN32
namespace {

enum class ReadOutcome { data, end, failed, stopped };

struct ReadResult {
  ReadOutcome outcome;
  std::size_t count = 0;
  int error = 0;
};

// Waits for the pipe or the stop signal, whichever comes first; no timeout.
ReadResult read_or_stop(int fd, int stop_fd, char* buffer) {
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    const nfds_t count = stop_fd >= 0 ? 2 : 1;
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      return {ReadOutcome::failed, 0, errno};
    }
    if (count == 2 && fds[1].revents != 0) return {ReadOutcome::stopped};
    if (fds[0].revents == 0) continue;
    const ssize_t got = ::read(fd, buffer, kTerminalReadSize);
    if (got > 0) return {ReadOutcome::data, static_cast<std::size_t>(got)};
    if (got == 0) return {ReadOutcome::end};
    if (errno == EINTR || errno == EAGAIN) continue;
    return {ReadOutcome::failed, 0, errno};
  }
}

void emit_output(EventSink& events, std::string_view stream, std::string data,
                 std::uint64_t session) {
  try {
    events.emit(kTerminalOutputEvent,
                to_json(TerminalOutput{std::string(stream), std::move(data), session}));
  } catch (...) {
    // A sink that cannot deliver loses the event; the session goes on.
  }
}

}  // namespace

void pump_terminal_stream(EventSink& events, int fd, std::string_view stream, int stop_fd,
                          std::uint64_t session) {
  StreamDecoder decoder;
  for (;;) {
    const ReadResult read = read_or_stop(fd, stop_fd, decoder.read_target());
    if (read.outcome == ReadOutcome::stopped) return;
    if (read.outcome != ReadOutcome::data) {
      if (std::string tail = decoder.finish(); !tail.empty()) {
        emit_output(events, stream, std::move(tail), session);
      }
      if (read.outcome == ReadOutcome::failed) {
        emit_output(events, "stderr", read_failure_notice(os_error_text(read.error)), session);
      }
      break;
    }
    if (std::string text = decoder.take(read.count); !text.empty()) {
      emit_output(events, stream, std::move(text), session);
    }
  }
  emit_output(events, "system", std::string(kSessionEndedNotice), session);
}
#endif

}  // namespace velune
