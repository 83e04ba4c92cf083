#pragma once
// One instance per user session: a named mutex in the session's namespace ("Local\"). A later
// start finds it held, signals the first instance's activation event and ends; the first
// brings its window to the front when that event is set.

#include <windows.h>

#include <string>
#include <string_view>

namespace velune::shell::win32 {

class SingleInstance {
 public:
  // `name` tells the application apart ("com.velune.desk"; tests use names of their own).
  explicit SingleInstance(std::wstring_view name);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Gives the name up, so that a copy started now (a restart) runs instead of handing over.
  void release();

  // Another process holds the name; it has been asked to come to the front.
  bool elsewhere() const { return m_elsewhere; }
  // Set (auto-reset) each time a later start hands over; null when the system gave none.
  HANDLE activation() const { return m_activation; }

 private:
  HANDLE m_mutex = nullptr;
  HANDLE m_activation = nullptr;
  bool m_elsewhere = false;
};

// Pumps the thread's messages until WM_QUIT, calling `on_activation` whenever `activation` is
// set. Answers WM_QUIT's code.
int pump_messages(HANDLE activation, void (*on_activation)(void*), void* data);

}  // namespace velune::shell::win32
