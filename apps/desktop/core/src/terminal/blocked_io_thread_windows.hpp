#pragma once
// A thread that blocks in a synchronous pipe call on Windows, and the way to wake it. An
// anonymous pipe has nothing to wait on beside it, so another thread cancels the blocked call.

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace velune {

class BlockedIoThread {
 public:
  BlockedIoThread() = default;
  ~BlockedIoThread();  // releases the handle
  BlockedIoThread(const BlockedIoThread&) = delete;
  BlockedIoThread& operator=(const BlockedIoThread&) = delete;

  // Called by the thread itself, before its first blocking call.
  void adopt_current();
  // The same with the thread's handle already at hand; null when the system gave none.
  void adopt(void* thread_handle);

  // Cancels the thread's blocking call until the thread has ended. A cancel that comes before
  // the call begins has nothing to cancel, so it is repeated; the thread must make no further
  // call once it sees why it was woken. Waits for the thread to adopt itself first. Without a
  // handle there is nothing to cancel through: it returns at once, and the caller's join waits
  // for the blocked call to end with its pipe.
  void cancel_until_ended();

  // Cancels the thread's blocking call, if it is in one, and waits a moment for it to return.
  void cancel_once();

 private:
  enum State : int { kWaiting, kAdopted, kNoHandle };
  std::atomic<void*> m_handle{nullptr};
  // A mutex and condition, not std::atomic::wait: MinGW's libstdc++ 12 has no platform wait and
  // its fallback can miss a notify, which left a stop waiting for ever.
  std::mutex m_mutex;
  std::condition_variable m_adopted;
  State m_state = kWaiting;  // guarded by m_mutex
};

}  // namespace velune
