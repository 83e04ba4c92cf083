// The session's input on Windows: the writer thread blocks in WriteFile, and closing cancels
// a write that a child no longer reading holds up (CancelSynchronousIo).
#include <windows.h>

#include <system_error>

#include "common/text.hpp"
#include "terminal/terminal_input.hpp"

namespace velune {

namespace {

HANDLE own_thread_handle() {
  HANDLE self = nullptr;
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self,
                  THREAD_TERMINATE | SYNCHRONIZE, FALSE, 0);
  return self;
}

}  // namespace

Result<std::unique_ptr<TerminalInput>> TerminalInput::start(platform::PipeEnd pipe) {
  std::unique_ptr<TerminalInput> input(new TerminalInput(std::move(pipe)));
  try {
    input->m_thread = std::thread([raw = input.get()] { raw->run(); });
  } catch (const std::system_error& error) {
    return make_error(error.what());  // the destructor closes the pipe
  }
  return input;
}

TerminalInput::TerminalInput(platform::PipeEnd pipe) : m_pipe(std::move(pipe)) {}

TerminalInput::~TerminalInput() {
  {
    std::lock_guard lock(m_mutex);
    m_closing = true;
  }
  m_wake.notify_all();
  stop_writer();
  if (void* self = m_writer.exchange(nullptr)) CloseHandle(self);
  m_pipe.close();
}

// Wakes the writer out of a blocked WriteFile until it has ended; a cancel that comes before
// the write begins has nothing to cancel, so it is repeated.
void TerminalInput::stop_writer() {
  m_stopping.store(true, std::memory_order_release);
  if (!m_thread.joinable()) return;
  for (;;) {
    void* self = m_writer.load(std::memory_order_acquire);
    if (!self) {
      Sleep(1);
      continue;
    }
    if (WaitForSingleObject(self, 0) == WAIT_OBJECT_0) break;
    CancelSynchronousIo(self);
    WaitForSingleObject(self, 10);
  }
  m_thread.join();
}

Status TerminalInput::write(std::string_view bytes) {
  std::lock_guard lock(m_mutex);
  if (m_failure) return make_error(*m_failure);
  if (bytes.empty()) return {};
  if (bytes.size() > kMaxQueuedInput - m_queued) return make_error(std::string(kInputBacklogText));
  m_queue.emplace_back(bytes);
  m_queued += bytes.size();
  m_wake.notify_one();
  return {};
}

void TerminalInput::run() {
  m_writer.store(own_thread_handle(), std::memory_order_release);
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [this] { return m_closing || !m_queue.empty(); });
    if (m_closing) return;
    const std::string chunk = std::move(m_queue.front());
    m_queue.pop_front();
    lock.unlock();
    const long outcome = deliver(chunk);
    lock.lock();
    m_queued -= chunk.size();
    if (outcome < 0) return;
    if (outcome > 0) {
      m_failure = win32_error_text(static_cast<unsigned long>(outcome));
      m_queue.clear();
      m_queued = 0;
    }
  }
}

long TerminalInput::deliver(std::string_view chunk) {
  std::size_t done = 0;
  while (done < chunk.size()) {
    DWORD written = 0;
    const DWORD size = static_cast<DWORD>(chunk.size() - done);
    if (WriteFile(m_pipe.native(), chunk.data() + done, size, &written, nullptr) && written > 0) {
      done += written;
      continue;
    }
    if (m_stopping.load(std::memory_order_acquire)) return -1;
    const DWORD error = GetLastError();
    return error != 0 ? static_cast<long>(error) : static_cast<long>(ERROR_WRITE_FAULT);
  }
  return 0;
}

}  // namespace velune
