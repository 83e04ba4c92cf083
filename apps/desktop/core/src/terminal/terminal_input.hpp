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
#ifdef _WIN32
  explicit TerminalInput(platform::PipeEnd pipe);
  // 0 when the chunk is written, a Win32 error code when writing failed, -1 when told to close.
  long deliver(std::string_view chunk);
  void run();
  void stop_writer();

  platform::PipeEnd m_pipe;
  std::atomic<void*> m_writer{nullptr};  // the writer thread's handle, for cancelling a write
  std::atomic<bool> m_stopping{false};
#else
  TerminalInput(platform::PipeEnd pipe, int fd, int wake_fd);
  void run();
  // 0 when the chunk is written, an errno when writing failed, -1 when told to close.
  int deliver(std::string_view chunk);
  int wait_writable();

  platform::PipeEnd m_pipe;
  int m_fd;
  int m_wake_fd;
#endif
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::string> m_queue;
  std::size_t m_queued = 0;  // bytes queued, including the chunk being written
  bool m_closing = false;
  std::optional<std::string> m_failure;
  std::thread m_thread;
};

}  // namespace velune
