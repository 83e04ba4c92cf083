/*
 * A thread publishes a handle to itself, through which another thread cancels its blocking I/O
 * until it ends.
 */
#include "terminal/blocked_io_thread_windows.hpp"

#include <windows.h>

namespace velune {

BlockedIoThread::~BlockedIoThread() {
  if (void* handle = m_handle.exchange(nullptr)) CloseHandle(handle);
}

void BlockedIoThread::adopt_current() {
  HANDLE self = nullptr;
  // GetCurrentThread() returns a pseudo-handle that means whichever thread uses it, so other
  // threads need this real one.
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self,
                  THREAD_TERMINATE | SYNCHRONIZE, FALSE, 0);
  m_handle.store(self, std::memory_order_release);
}

void BlockedIoThread::cancel_until_ended() {
  for (;;) {
    void* self = m_handle.load(std::memory_order_acquire);
    if (!self) {
      Sleep(1);  // the thread has not started yet
      continue;
    }
    if (WaitForSingleObject(self, 0) == WAIT_OBJECT_0) return;
    CancelSynchronousIo(self);
    // Returns early if the thread ends, otherwise paces the retries.
    WaitForSingleObject(self, 10);
  }
}

}  // namespace velune
