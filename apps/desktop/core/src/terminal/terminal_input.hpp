#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "common/result.hpp"
#include "platform/process.hpp"

namespace velune {

// Input waiting for the child is held up to this much; a paste larger than the room left waits
// for the child to take more.
inline constexpr std::size_t kMaxQueuedInput = 64 * 1024 * 1024;
// How long a child may take no byte of its input while more waits before it counts as no
// longer reading.
inline constexpr std::chrono::milliseconds kInputStallLimit{10000};

// The text of a write refused because the child took none of its input for `limit` while the
// queue was full; `sent` bytes of that write were queued, `left` were not.
std::string input_stalled_text(std::chrono::milliseconds limit, std::size_t sent, std::size_t left);

// The write end of a session's standard input. write() queues, so a child that stops reading
// never holds up the caller while there is room; the session's writer thread delivers the queue
// whole and in order, in pieces, as the child reads. A write larger than the room left waits for
// the child to take more (back-pressure) and fails only when the child takes nothing for the
// stall limit. Destruction drops what is still queued and closes the pipe.
class TerminalInput {
 public:
  static Result<std::unique_ptr<TerminalInput>> start(
      platform::PipeEnd pipe, std::chrono::milliseconds stall_limit = kInputStallLimit);
  ~TerminalInput();
  TerminalInput(const TerminalInput&) = delete;
  TerminalInput& operator=(const TerminalInput&) = delete;

  // Fails with the system's text once the child's end of the pipe is gone or an earlier
  // delivery failed, and with input_stalled_text() when the queue stays full because the child
  // took nothing for the stall limit.
  Status write(std::string_view bytes);

 private:
  // What became of one chunk handed to the system.
  struct Delivery {
    bool closing = false;              // told to close while the write waited
    std::optional<std::string> error;  // the system's words when writing failed

    static Delivery written() { return {}; }
    static Delivery closed() { return {true, std::nullopt}; }
    static Delivery failed(std::string error) { return {false, std::move(error)}; }
  };

  explicit TerminalInput(platform::PipeEnd pipe);
  static Result<std::unique_ptr<TerminalInput>> start_writer(std::unique_ptr<TerminalInput> input);
  void run();

  // Each system's part (terminal_input_<system>.cpp), with what it keeps.
  struct System;
  struct SystemDeleter {
    void operator()(System* system) const;
  };
  static System* new_system();
  void prepare_writer_thread();
  Delivery deliver(std::string_view chunk);
  // The failure a write meets once the child's end of the pipe is gone, where the system can
  // tell before writing.
  std::optional<std::string> reader_gone_text() const;
  // Wakes the writer out of a blocked write, joins it and releases what the system part holds.
  void stop_writer();

  platform::PipeEnd m_pipe;
  std::unique_ptr<System, SystemDeleter> m_system;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_room;  // the writer took a piece, or something ended
  std::deque<std::string> m_queue;
  std::size_t m_queued = 0;       // bytes queued, including the chunk being written
  std::uint64_t m_delivered = 0;  // bytes the child has taken, for telling progress
  std::chrono::milliseconds m_stall_limit = kInputStallLimit;
  bool m_closing = false;
  std::optional<std::string> m_failure;
  std::thread m_thread;
};

}  // namespace velune
