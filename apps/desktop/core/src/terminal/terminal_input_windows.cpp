// The session's input on Windows: the writer thread blocks in WriteFile, and closing cancels
// a write that a child no longer reading holds up (BlockedIoThread).
#include <windows.h>

#include "common/text.hpp"
#include "common/text_windows.hpp"
#include "terminal/blocked_io_thread_windows.hpp"
#include "terminal/terminal_input.hpp"

namespace velune {

struct TerminalInput::System {
  BlockedIoThread writer;  // for cancelling a write the child holds up
  std::atomic<bool> stopping{false};
};

TerminalInput::System* TerminalInput::new_system() {
  return new System;
}

void TerminalInput::SystemDeleter::operator()(System* system) const {
  delete system;
}

Result<std::unique_ptr<TerminalInput>> TerminalInput::start(platform::PipeEnd pipe,
                                                            std::chrono::milliseconds stall_limit) {
  std::unique_ptr<TerminalInput> input(new TerminalInput(std::move(pipe)));
  input->m_stall_limit = stall_limit;
  return start_writer(std::move(input));
}

void TerminalInput::prepare_writer_thread() {
  m_system->writer.adopt_current();
}

// An anonymous pipe tells nothing before a write: the writer learns a gone reader from
// WriteFile, and the write after that reports it.
std::optional<std::string> TerminalInput::reader_gone_text() const {
  return std::nullopt;
}

TerminalInput::Delivery TerminalInput::deliver(std::string_view chunk) {
  std::size_t done = 0;
  while (done < chunk.size()) {
    DWORD written = 0;
    const DWORD size = static_cast<DWORD>(chunk.size() - done);
    if (WriteFile(m_pipe.native(), chunk.data() + done, size, &written, nullptr) && written > 0) {
      done += written;
      continue;
    }
    if (m_system->stopping.load(std::memory_order_acquire)) return Delivery::closed();
    const DWORD error = GetLastError();
    return Delivery::failed(win32_error_text(error != 0 ? error : ERROR_WRITE_FAULT));
  }
  return Delivery::written();
}

void TerminalInput::stop_writer() {
  m_system->stopping.store(true, std::memory_order_release);
  if (!m_thread.joinable()) return;
  m_system->writer.cancel_until_ended();
  m_thread.join();
}

}  // namespace velune
