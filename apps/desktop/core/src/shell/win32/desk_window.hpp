#pragma once
// The application's one window on Windows: a top-level window holding a WebView2 controller,
// the page served from the embedded asset table under the app origin, the bridge over
// chrome.webview messages, the navigation lock, and events handed to the page with flow control.
// Every member runs on the thread that made the window (the UI thread).

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"
#include "shell/bridge/app_context.hpp"
#include "shell/bridge/event_flow.hpp"
#include "shell/win32/com.hpp"
#include "shell/win32/ui_thread.hpp"
#include "shell/win32/web_view_environment.hpp"

namespace velune::shell::win32 {

// What the window needs from the rest of the application.
struct WindowServices {
  EnvironmentFactory environment;
  // Runs a command of the table; `answer` gets the answer text ({"ok": ...} or {"err": ...}),
  // on any thread.
  std::function<void(std::string name, json args, std::function<void(std::string)> answer)> submit;
  // Opens a URL with the system (ShellExecuteW by default).
  std::function<Status(const std::string& url)> open_external;
  // app.restart.
  std::function<void()> restart;
  // Developer tools and the engine's context menu (development builds only).
  bool developer = false;
};

// The window class name, by which a second start finds the first's window.
inline constexpr wchar_t kWindowClass[] = L"VeluneDeskWindow";

// ShellExecuteW "open" of a URL the open rule accepts.
Status shell_execute_open(const std::string& url);

class DeskWindow {
 public:
  DeskWindow(const AppContext& context, EventFlow& flow, UiThread& ui, WindowServices services);
  ~DeskWindow();
  DeskWindow(const DeskWindow&) = delete;
  DeskWindow& operator=(const DeskWindow&) = delete;

  // Creates and shows the window and asks for the web view's environment. A failure here, and
  // any later one before the page has loaded, is a start-up error: the window goes and the loop
  // ends (see startup_error()).
  Status open();

  // Restores the window if minimised and brings it to the front.
  void present();

  // The start-up error, once the window gave up.
  const std::optional<std::string>& startup_error() const { return m_startup_error; }
  HWND handle() const { return m_window; }
  // The web view, once the controller exists.
  ICoreWebView2* web_view() const { return m_view.get(); }
  bool page_loaded() const { return m_page_loaded; }

  // Sizes in device pixels for the window's current DPI: the window's outer size for a client
  // area of width × height logical pixels.
  SIZE outer_size_for(int width, int height) const;

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);

  HRESULT on_environment(HRESULT result, ICoreWebView2Environment* environment);
  HRESULT on_controller(HRESULT result, ICoreWebView2Controller* controller);
  Status set_up_view();
  void fail_start(std::string error);
  void resize_view();

  HRESULT on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args);
  HRESULT on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args, bool frame);
  HRESULT on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args);
  HRESULT on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args);
  void route_request(std::uint64_t id, std::string cmd, json args);
  void answer(std::uint64_t generation, std::uint64_t id, const std::string& text);
  void deliver_events();
  void post_to_page(const std::string& text);

  const AppContext& m_context;
  EventFlow& m_flow;
  UiThread& m_ui;
  WindowServices m_services;

  HWND m_window = nullptr;
  UINT m_dpi = 96;
  ComPtr<ICoreWebView2Environment> m_environment;
  ComPtr<ICoreWebView2Controller> m_controller;
  ComPtr<ICoreWebView2> m_view;
  std::optional<std::string> m_startup_error;
  bool m_page_loaded = false;
  bool m_delivery_in_flight = false;
  // Counts the documents shown: an answer for an earlier one is not given to a later one.
  std::uint64_t m_generation = 0;
  // Lets late answers and events find out that the window is gone.
  std::shared_ptr<DeskWindow*> m_alive;
};

}  // namespace velune::shell::win32
