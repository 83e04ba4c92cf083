#include "shell/win32/single_instance.hpp"

#include <utility>

namespace velune::shell::win32 {

SingleInstance::SingleInstance(std::wstring_view name) {
  const std::wstring base = L"Local\\" + std::wstring(name);
  // The event first, by both starts, so that a hand-over during the first's start-up is kept
  // until the first waits for it.
  m_activation = CreateEventW(nullptr, FALSE, FALSE, (base + L".activate").c_str());
  m_mutex = CreateMutexW(nullptr, FALSE, (base + L".instance").c_str());
  m_elsewhere = m_mutex && GetLastError() == ERROR_ALREADY_EXISTS;
  if (m_elsewhere && m_activation) {
    // The starting process has the user's attention; it lets the first take the foreground.
    AllowSetForegroundWindow(ASFW_ANY);
    SetEvent(m_activation);
  }
}

SingleInstance::~SingleInstance() {
  release();
}

void SingleInstance::release() {
  if (m_mutex) CloseHandle(std::exchange(m_mutex, nullptr));
  if (m_activation) CloseHandle(std::exchange(m_activation, nullptr));
}

int pump_messages(HANDLE activation, void (*on_activation)(void*), void* data) {
  MSG message{};
  for (;;) {
    const DWORD count = activation ? 1 : 0;
    const DWORD woke =
        MsgWaitForMultipleObjectsEx(count, &activation, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (count == 1 && woke == WAIT_OBJECT_0) {
      if (on_activation) on_activation(data);
      continue;
    }
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) return static_cast<int>(message.wParam);
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

}  // namespace velune::shell::win32
