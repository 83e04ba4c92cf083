#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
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

inline constexpr std::size_t kMaxQueuedInput = 1024 * 1024;
inline constexpr std::string_view kInputBacklogText = "终端输入缓冲区已满：程序暂未读取输入";

// The write end of a session's standard input. write() only queues, so a child that stops
// reading never holds up the caller; the session's writer thread delivers the queue whole
// and in order. Destruction drops what is still queued and closes the pipe.
class TerminalInput {
 public:
  static Result<std::unique_ptr<TerminalInput>> start(platform::PipeEnd pipe);
  ~TerminalInput();
  TerminalInput(const TerminalInput&) = delete;
  TerminalInput& operator=(const TerminalInput&) = delete;

  // Fails with the system's text once the child's end of the pipe is gone or an earlier
  // delivery failed, and with kInputBacklogText when the queue would exceed kMaxQueuedInput.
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
  std::deque<std::string> m_queue;
  std::size_t m_queued = 0;  // bytes queued, including the chunk being written
  bool m_closing = false;
  std::optional<std::string> m_failure;
  std::thread m_thread;
};

}  // namespace velune
