/*
 * Lets one thread wake another from blocking synchronous I/O through a handle the blocked thread
 * publishes. The state separates a thread that has not adopted itself yet from one that has no
 * handle.
 */
#include "terminal/blocked_io_thread_windows.hpp"

#include <windows.h>

namespace velune {

BlockedIoThread::~BlockedIoThread() {
  if (void* handle = m_handle.exchange(nullptr)) CloseHandle(handle);
}

void BlockedIoThread::adopt_current() {
  HANDLE self = nullptr;
  // GetCurrentThread returns a pseudo handle meaning whichever thread uses it, so a real one is
  // made. Cancelling needs THREAD_TERMINATE, waiting needs SYNCHRONIZE.
  if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self,
                       THREAD_TERMINATE | SYNCHRONIZE, FALSE, 0)) {
    self = nullptr;
  }
  adopt(self);
}

void BlockedIoThread::adopt(void* thread_handle) {
  m_handle.store(thread_handle, std::memory_order_release);
  {
    std::lock_guard lock(m_mutex);
    m_state = thread_handle ? kAdopted : kNoHandle;
  }
  m_adopted.notify_all();
}

void BlockedIoThread::cancel_until_ended() {
  {
    // Until the thread has adopted itself.
    std::unique_lock lock(m_mutex);
    m_adopted.wait(lock, [this] { return m_state != kWaiting; });
  }
  void* self = m_handle.load(std::memory_order_acquire);
  if (!self) return;
  for (;;) {
    if (WaitForSingleObject(self, 0) == WAIT_OBJECT_0) return;
    CancelSynchronousIo(self);
    // Spaces the cancels up to 10 ms apart, but returns early when the thread ends.
    WaitForSingleObject(self, 10);
  }
}

void BlockedIoThread::cancel_once() {
  void* self = m_handle.load(std::memory_order_acquire);
  if (!self) {
    Sleep(1);  // the thread has not started yet
    return;
  }
  if (WaitForSingleObject(self, 0) == WAIT_OBJECT_0) return;
  CancelSynchronousIo(self);
  WaitForSingleObject(self, 1);
}

}  // namespace velune
