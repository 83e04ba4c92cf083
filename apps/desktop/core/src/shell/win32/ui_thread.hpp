#pragma once
// The one road from any thread to the window's thread: a message-only window whose queue runs
// the work handed to it, in the order it was posted.

#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>

namespace velune::shell::win32 {

class UiThread {
 public:
  // On the thread that will run the work and pump its messages.
  UiThread();
  ~UiThread();
  UiThread(const UiThread&) = delete;
  UiThread& operator=(const UiThread&) = delete;

  // From any thread. Work posted after the window is gone is dropped.
  void post(std::function<void()> work);
  // Runs what is queued now; the window's procedure calls it, tests may too.
  void run_pending();

  HWND window() const { return m_window; }

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  HWND m_window = nullptr;
  std::mutex m_mutex;
  std::deque<std::function<void()>> m_queue;
  bool m_wake_posted = false;
};

}  // namespace velune::shell::win32
