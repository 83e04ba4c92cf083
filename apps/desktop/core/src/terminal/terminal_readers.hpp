#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "common/event_sink.hpp"
#include "common/result.hpp"
#include "platform/process.hpp"
#include "terminal/terminal_output.hpp"

#ifdef _WIN32
#include "terminal/blocked_io_thread_windows.hpp"
#endif

namespace velune {

// The reader threads of every session, old and current. A reader ends by itself at end of
// stream and closes its pipe; the set joins finished readers when asked, and at shutdown
// wakes the rest (a pipe kept open by a grandchild never ends) and joins them all.
class TerminalReaders {
 public:
  TerminalReaders();
  ~TerminalReaders();  // shutdown()
  TerminalReaders(const TerminalReaders&) = delete;
  TerminalReaders& operator=(const TerminalReaders&) = delete;

  // Drains `pipe` into `events` under the stream name and session number on a new thread.
  // `events` must outlive this object.
  Status start(EventSink& events, platform::PipeEnd pipe, std::string stream,
               std::uint64_t session);

  // Joins the readers that have finished.
  void reap();

  // Stops every reader without further events and joins it; no start after this.
  void shutdown();

 private:
  struct Reader {
    std::thread thread;
    std::atomic<bool> done{false};
#ifdef _WIN32
    BlockedIoThread self;  // for cancelling the ReadFile it blocks in
#endif
  };

  // Each system's part (terminal_readers_<system>.cpp): what a reader thread does first, and
  // one read that a shutdown can stop.
  static void prepare_reader_thread(Reader& reader, const std::string& stream);
  ChunkRead read_chunk(platform::PipeEnd::Native pipe, char* target);

  std::mutex m_mutex;
  std::list<Reader> m_readers;
#ifdef _WIN32
  std::atomic<bool> m_stopping{false};
#else
  int m_stop_fd = -1;
#endif
};

#ifndef _WIN32
// pump_terminal_reads over a file descriptor, waiting in poll() so that `stop_fd` (when >= 0)
// becoming readable stops it. Does not close `fd`.
void pump_terminal_stream(EventSink& events, int fd, std::string_view stream, int stop_fd,
                          std::uint64_t session = 0);
#endif

}  // namespace velune
