// The session's input queue: what every system shares. Writing to the pipe, and waking a
// writer that a child no longer reading holds up, are each system's own.
#include "terminal/terminal_input.hpp"

#include <system_error>

namespace velune {

TerminalInput::TerminalInput(platform::PipeEnd pipe)
    : m_pipe(std::move(pipe)), m_system(new_system()) {}

Result<std::unique_ptr<TerminalInput>> TerminalInput::start_writer(
    std::unique_ptr<TerminalInput> input) {
  try {
    input->m_thread = std::thread([raw = input.get()] { raw->run(); });
  } catch (const std::system_error& error) {
    return make_error(error.what());  // the destructor releases the pipe
  }
  return input;
}

TerminalInput::~TerminalInput() {
  {
    std::lock_guard lock(m_mutex);
    m_closing = true;
  }
  m_wake.notify_all();
  stop_writer();
  m_pipe.close();
}

Status TerminalInput::write(std::string_view bytes) {
  std::lock_guard lock(m_mutex);
  if (m_failure) return make_error(*m_failure);
  if (bytes.empty()) return {};
  if (std::optional<std::string> gone = reader_gone_text()) return make_error(std::move(*gone));
  if (bytes.size() > kMaxQueuedInput - m_queued) return make_error(std::string(kInputBacklogText));
  m_queue.emplace_back(bytes);
  m_queued += bytes.size();
  m_wake.notify_one();
  return {};
}

void TerminalInput::run() {
  prepare_writer_thread();
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [this] { return m_closing || !m_queue.empty(); });
    if (m_closing) return;
    const std::string chunk = std::move(m_queue.front());
    m_queue.pop_front();
    lock.unlock();
    Delivery delivery = deliver(chunk);
    lock.lock();
    m_queued -= chunk.size();
    if (delivery.closing) return;
    if (delivery.error) {
      m_failure = std::move(delivery.error);
      m_queue.clear();
      m_queued = 0;
    }
  }
}

}  // namespace velune
