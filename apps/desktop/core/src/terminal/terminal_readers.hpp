#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "common/event_sink.hpp"
#include "common/result.hpp"
#include "platform/process.hpp"
#include "terminal/terminal_output.hpp"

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

  // The session has ended with its whole process tree: its readers deliver what its pipes still
  // hold and give their end notices without waiting for every other holder of the pipes.
  void hang_up(std::uint64_t session);

  // Stops every reader without further events and joins it; no start after this.
  void shutdown();

 private:
  // Each system's part (terminal_readers_<system>.cpp): what it keeps for the set and for each
  // reader, what a reader thread does first, and one read that a shutdown can stop.
  struct System;
  struct ReaderSystem;
  struct SystemDeleter {
    void operator()(System* system) const;
    void operator()(ReaderSystem* system) const;
  };
  static System* new_system();
  static ReaderSystem* new_reader_system();

  struct Reader {
    std::thread thread;
    std::uint64_t session = 0;
    std::atomic<bool> done{false};
    std::unique_ptr<ReaderSystem, SystemDeleter> system{new_reader_system()};
  };

  static void prepare_reader_thread(Reader& reader, const std::string& stream);
  ChunkRead read_chunk(platform::PipeEnd::Native pipe, char* target);

  std::mutex m_mutex;
  std::list<Reader> m_readers;
  std::unique_ptr<System, SystemDeleter> m_system;
};

}  // namespace velune
