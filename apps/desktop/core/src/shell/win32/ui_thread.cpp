/*
 * Carries work to the constructing thread: post() queues it under the mutex and sends one window
 * message for a batch, which procedure() answers by calling run_pending(). That thread has to pump
 * messages, or nothing queued gets run.
 */
#include "shell/win32/ui_thread.hpp"

#include <utility>

namespace velune::shell::win32 {

namespace {

constexpr wchar_t kClassName[] = L"VeluneDeskUiThread";
constexpr UINT kRunPending = WM_APP + 1;

void register_class() {
  static const bool registered = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = kClassName;
    return RegisterClassExW(&window_class) != 0;
  }();
  (void)registered;
}

}  // namespace

UiThread::UiThread() {
  register_class();
  m_window = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
  if (m_window) {
    // The object pointer is stored before the procedure is swapped in. The class starts with
    // DefWindowProcW, so messages sent during creation need no object.
    SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(m_window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&UiThread::procedure));
  }
}

UiThread::~UiThread() {
  HWND window;
  {
    const std::lock_guard lock(m_mutex);
    window = std::exchange(m_window, nullptr);
    m_queue.clear();
  }
  // DestroyWindow works only on the thread that created the window, so the destructor must run
  // there.
  if (window) DestroyWindow(window);
}

void UiThread::post(std::function<void()> work) {
  const std::lock_guard lock(m_mutex);
  if (!m_window) return;
  m_queue.push_back(std::move(work));
  if (m_wake_posted) return;
  // A queue that is full for the moment keeps the wake-up pending: the next post tries again.
  m_wake_posted = PostMessageW(m_window, kRunPending, 0, 0) != 0;
}

void UiThread::run_pending() {
  std::deque<std::function<void()>> work;
  {
    // Clearing the flag and taking the queue under one lock makes a later post() send a new
    // wake-up. The items run unlocked, so they may call post() themselves; what they add waits for
    // the next message.
    const std::lock_guard lock(m_mutex);
    m_wake_posted = false;
    work.swap(m_queue);
  }
  for (auto& item : work) item();
}

LRESULT CALLBACK UiThread::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunPending) {
    auto* self = reinterpret_cast<UiThread*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self) self->run_pending();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace velune::shell::win32
