/*
 * Hosts the page in a Win32 window with WebView2 and carries text between it and the core.
 * Start-up is a chain of callbacks: open makes the window and asks for the environment,
 * on_environment asks for the controller, and on_controller has set_up_view register the handlers
 * and navigate. Requests enter at on_web_message, pass through route_request and return through
 * answer; events leave through deliver_events, one batch at a time. m_generation ties an answer to
 * the document that asked, and m_alive turns callbacks that outlast the window into no-ops.
 */
#include "shell/win32/desk_window.hpp"

#include <shellapi.h>
#include <shlwapi.h>

#include <utility>

#include "common/text_windows.hpp"
#include "shell/bridge/assets.hpp"
#include "shell/bridge/bridge_protocol.hpp"
#include "shell/bridge/bridge_script.hpp"
#include "shell/bridge/page_operations.hpp"
#include "shell/bridge/url_policy.hpp"

namespace velune::shell::win32 {

namespace {

// Enough to keep the page busy for a pass without making answers wait long.
constexpr std::size_t kBatchUnits = 512u << 10;
constexpr wchar_t kTitleFallback[] = L"Velune Desk";

std::string page_pattern() {
  return std::string(kAppOrigin) + "/*";
}

// 96 DPI is 100 % scaling, so 800 logical units at 144 DPI become 800 * 144 / 96 = 1200 pixels.
// MulDiv rounds to the nearest pixel and keeps the product in 64 bits.
int scaled(int logical, UINT dpi) {
  return MulDiv(logical, static_cast<int>(dpi), 96);
}

// Wraps the reason in the same answer form as other results, so the page reads a refusal like any
// failed request.
std::string refusal(std::string_view text) {
  return answer_text(make_error(std::string(text)));
}

}  // namespace

// The URL is checked before the shell sees it, because the "open" verb also starts programs and
// opens local files.
Status shell_execute_open(const std::string& url) {
  if (!is_openable_url(url)) return make_error("refused to open " + url);
  const std::wstring wide = utf8_to_wide(url);
  const auto code = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW returns a number dressed as a handle: above 32 means success, and 32 or less is
  // an error code.
  if (code <= 32)
    return make_error("could not open " + url + " (ShellExecute " + std::to_string(code) + ")");
  return {};
}

DeskWindow::DeskWindow(const AppContext& context, EventFlow& flow, UiThread& ui,
                       WindowServices services)
    : m_context(context),
      m_flow(flow),
      m_ui(ui),
      m_services(std::move(services)),
      m_alive(std::make_shared<DeskWindow*>(this)) {
  if (!m_services.open_external) m_services.open_external = shell_execute_open;
  std::weak_ptr<DeskWindow*> alive = m_alive;
  // The wake only posts a task, so deliver_events runs on the UI thread whichever thread emitted
  // the event. The weak pointer is looked at inside the task, since the window may be destroyed
  // between the post and its turn. `ui` is held by reference and has to outlive the wake.
  m_flow.set_wake([alive, &ui] {
    ui.post([alive] {
      if (auto self = alive.lock(); self && *self) (*self)->deliver_events();
    });
  });
}

// m_alive is cleared first, so a callback that runs during or after the teardown finds null and
// returns. The wake goes next, because the flow is only borrowed and may live on. The controller
// is closed before its references are dropped and before its parent window is destroyed.
DeskWindow::~DeskWindow() {
  *m_alive = nullptr;
  m_flow.set_wake({});
  if (m_controller) m_controller->Close();
  m_view.reset();
  m_controller.reset();
  if (m_window) {
    // With the pointer cleared, WM_DESTROY goes to the default procedure: handle_message is not
    // entered on a half-destroyed object and no quit message is posted. A window the user already
    // closed has m_window null and skips this.
    SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
    DestroyWindow(m_window);
  }
}

// Turns a logical client size into the outer size in pixels at the current DPI. The adjusted
// rectangle starts at negative coordinates, as the frame lies outside the client area, hence the
// subtractions. The configured width and height therefore describe the page, not the frame.
SIZE DeskWindow::outer_size_for(int width, int height) const {
  RECT rect{0, 0, scaled(width, m_dpi), scaled(height, m_dpi)};
  AdjustWindowRectExForDpi(&rect, WS_OVERLAPPEDWINDOW, FALSE, 0, m_dpi);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

// An error is returned only when the window class or the window cannot be made. Later failures go
// through fail_start, which records m_startup_error and ends the loop while open still returns
// success, so the caller has to look at both.
Status DeskWindow::open() {
  // A window class can be registered only once per process under a name, so the static keeps the
  // first result, a failure included, for later windows.
  static const bool registered = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = &DeskWindow::procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.lpszClassName = kWindowClass;
    // The icon group of the executable's resources (id 1), if it has one.
    window_class.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
    window_class.hIconSm = window_class.hIcon;
    return RegisterClassExW(&window_class) != 0;
  }();
  if (!registered) return make_error("the window class could not be registered");

  const std::wstring title =
      m_context.window.title.empty() ? kTitleFallback : utf8_to_wide(m_context.window.title);
  // Placed by the system; sized once its monitor's DPI is known.
  m_window = CreateWindowExW(0, kWindowClass, title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                             GetModuleHandleW(nullptr), this);
  if (!m_window) {
    return make_error("the window could not be created: " +
                      hresult_text(HRESULT_FROM_WIN32(GetLastError())));
  }
  m_dpi = GetDpiForWindow(m_window);
  // Zero would scale every size to nothing, so a failed query counts as 100 % scaling.
  if (m_dpi == 0) m_dpi = 96;
  const SIZE size = outer_size_for(m_context.window.width, m_context.window.height);
  SetWindowPos(m_window, nullptr, 0, 0, size.cx, size.cy,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(m_window, SW_SHOWNORMAL);
  UpdateWindow(m_window);

  if (!m_services.environment) {
    fail_start("no WebView2 environment is available");
    return {};
  }
  const std::wstring user_data = web_view_user_data_dir().native();
  const ComPtr<ICoreWebView2EnvironmentOptions> options = make_environment_options();
  std::weak_ptr<DeskWindow*> alive = m_alive;
  // The handler holds a weak pointer, not `this`, because the answer may come after the window
  // object is gone. `done` releases its reference when open returns; COM's rules have the callee
  // take its own if it keeps the handler.
  const auto done = make_handler<EnvironmentCompleted>(
      [alive](HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
        auto self = alive.lock();
        if (!self || !*self) return S_OK;
        return (*self)->on_environment(result, environment);
      });
  const HRESULT started = m_services.environment(user_data.c_str(), options.get(), done.get());
  // The completion may have run inside the call and recorded its own error, which is then kept.
  if (FAILED(started) && !m_startup_error) {
    fail_start("the WebView2 environment could not be created: " + hresult_text(started));
  }
  return {};
}

void DeskWindow::present() {
  if (!m_window) return;
  // SW_SHOW leaves a minimized window minimized, so it is restored first.
  if (IsIconic(m_window)) ShowWindow(m_window, SW_RESTORE);
  ShowWindow(m_window, SW_SHOW);
  SetForegroundWindow(m_window);
}

// The first error wins, and nothing counts as a start-up error once the page has loaded.
// DestroyWindow sends WM_DESTROY before it returns, which nulls m_window and posts the quit
// message, so callers must return without using the window again.
void DeskWindow::fail_start(std::string error) {
  if (m_startup_error || m_page_loaded) return;
  m_startup_error = std::move(error);
  if (m_window) DestroyWindow(m_window);
}

HRESULT DeskWindow::on_environment(HRESULT result, ICoreWebView2Environment* environment) {
  if (FAILED(result) || !environment) {
    // A success code with no object would be worded as a success, so E_POINTER stands in for it.
    fail_start("the WebView2 environment could not be created: " +
               hresult_text(FAILED(result) ? result : E_POINTER));
    return S_OK;
  }
  // The user can close the window while the environment is being made; there is then no parent for
  // a controller.
  if (!m_window) return S_OK;
  m_environment = ComPtr<ICoreWebView2Environment>(environment);
  std::weak_ptr<DeskWindow*> alive = m_alive;
  const auto done = make_handler<ControllerCompleted>(
      [alive](HRESULT status, ICoreWebView2Controller* controller) -> HRESULT {
        auto self = alive.lock();
        if (!self || !*self) return S_OK;
        return (*self)->on_controller(status, controller);
      });
  const HRESULT started = environment->CreateCoreWebView2Controller(m_window, done.get());
  if (FAILED(started)) {
    fail_start("the WebView2 controller could not be created: " + hresult_text(started));
  }
  return S_OK;
}

HRESULT DeskWindow::on_controller(HRESULT result, ICoreWebView2Controller* controller) {
  if (FAILED(result) || !controller) {
    fail_start("the WebView2 controller could not be created: " +
               hresult_text(FAILED(result) ? result : E_POINTER));
    return S_OK;
  }
  // The window was closed in the meantime. The controller has not been stored, so the destructor
  // would not close it and it has to be closed here.
  if (!m_window) {
    controller->Close();
    return S_OK;
  }
  m_controller = ComPtr<ICoreWebView2Controller>(controller);
  if (FAILED(controller->get_CoreWebView2(m_view.put())) || !m_view) {
    fail_start("the WebView2 controller has no web view");
    return S_OK;
  }
  if (Status ready = set_up_view(); !ready) fail_start(ready.error());
  return S_OK;
}

// The order matters: handlers, resource filter and scripts are in place before Navigate, or the
// first document could load without its assets or its bridge. An error returned from here reaches
// fail_start through on_controller.
Status DeskWindow::set_up_view() {
  ComPtr<ICoreWebView2Settings> settings;
  if (FAILED(m_view->get_Settings(settings.put())) || !settings) {
    return make_error("the WebView2 settings could not be read");
  }
  settings->put_IsScriptEnabled(TRUE);
  settings->put_IsWebMessageEnabled(TRUE);
  // Web messages are the page's one channel to the core, so no native objects are exposed to its
  // scripts.
  settings->put_AreHostObjectsAllowed(FALSE);
  settings->put_IsStatusBarEnabled(FALSE);
  settings->put_IsZoomControlEnabled(FALSE);
  settings->put_AreDevToolsEnabled(m_services.developer ? TRUE : FALSE);
  settings->put_AreDefaultContextMenusEnabled(m_services.developer ? TRUE : FALSE);

  std::weak_ptr<DeskWindow*> alive = m_alive;
  // Wraps a handler body so that it runs only while the window object lives, and passes it that
  // object as a reference. Once the object is gone the event is answered with S_OK and otherwise
  // ignored.
  auto guard = [alive](auto&& body) {
    return [alive, body](auto... args) -> HRESULT {
      auto self = alive.lock();
      if (!self || !*self) return S_OK;
      return body(**self, args...);
    };
  };
  // One token serves all registrations, as no handler is removed one by one. In the chain below,
  // the first failure skips the remaining steps and is reported once at the end.
  EventRegistrationToken token{};
  HRESULT result = m_view->add_WebMessageReceived(
      make_handler<WebMessageReceived>(guard([](DeskWindow& self, ICoreWebView2*,
                                                ICoreWebView2WebMessageReceivedEventArgs* a) {
        return self.on_web_message(a);
      })).get(),
      &token);
  if (SUCCEEDED(result)) {
    result = m_view->add_NavigationStarting(
        make_handler<NavigationStarting>(guard([](DeskWindow& self, ICoreWebView2*,
                                                  ICoreWebView2NavigationStartingEventArgs* a) {
          return self.on_navigation_starting(a, false);
        })).get(),
        &token);
  }
  if (SUCCEEDED(result)) {
    result = m_view->add_FrameNavigationStarting(
        make_handler<NavigationStarting>(guard([](DeskWindow& self, ICoreWebView2*,
                                                  ICoreWebView2NavigationStartingEventArgs* a) {
          return self.on_navigation_starting(a, true);
        })).get(),
        &token);
  }
  if (SUCCEEDED(result)) {
    result = m_view->add_NavigationCompleted(
        make_handler<NavigationCompleted>(guard([](DeskWindow& self, ICoreWebView2* view,
                                                   ICoreWebView2NavigationCompletedEventArgs* a) {
          BOOL success = FALSE;
          a->get_IsSuccess(&success);
          LPWSTR uri = nullptr;
          view->get_Source(&uri);
          const std::string source = take_co_string(uri);
          // Only our own page counts as loaded. From then on fail_start does nothing, so a later
          // failed navigation cannot close a working window.
          if (success && is_app_uri(source)) {
            self.m_page_loaded = true;
          } else if (!success && !self.m_page_loaded && is_app_uri(source)) {
            COREWEBVIEW2_WEB_ERROR_STATUS status{};
            a->get_WebErrorStatus(&status);
            self.fail_start("the page could not be loaded from " + source +
                            " (WebView2 error status " + std::to_string(status) + ")");
          }
          return S_OK;
        })).get(),
        &token);
  }
  if (SUCCEEDED(result)) {
    result = m_view->add_NewWindowRequested(
        make_handler<NewWindowRequested>(guard([](DeskWindow& self, ICoreWebView2*,
                                                  ICoreWebView2NewWindowRequestedEventArgs* a) {
          return self.on_new_window(a);
        })).get(),
        &token);
  }
  if (SUCCEEDED(result)) {
    // No guard is needed: the handler refuses every permission without touching the window object.
    result = m_view->add_PermissionRequested(
        make_handler<PermissionRequested>([](ICoreWebView2*,
                                             ICoreWebView2PermissionRequestedEventArgs* a)
                                              -> HRESULT {
          return a->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
        }).get(),
        &token);
  }
  if (SUCCEEDED(result)) {
    result = m_view->add_ProcessFailed(
        make_handler<ProcessFailed>(guard([](DeskWindow& self, ICoreWebView2* view,
                                             ICoreWebView2ProcessFailedEventArgs*) {
          self.m_flow.reset();
          // deliver_events sends nothing while this flag is set, and a page that has died can no
          // longer send the "d" that clears it.
          self.m_delivery_in_flight = false;
          if (!self.m_page_loaded) {
            self.fail_start("the WebView2 browser process ended during start-up");
          } else {
            view->Reload();
          }
          return S_OK;
        })).get(),
        &token);
  }
  // WebView2 raises WebResourceRequested only for addresses that match a filter, so without this
  // one on_resource_requested would not be called for the page's files.
  if (SUCCEEDED(result)) {
    const std::wstring pattern = utf8_to_wide(page_pattern());
    result = m_view->AddWebResourceRequestedFilter(pattern.c_str(),
                                                   COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  }
  if (SUCCEEDED(result)) {
    result = m_view->add_WebResourceRequested(
        make_handler<WebResourceRequested>(guard([](DeskWindow& self, ICoreWebView2*,
                                                    ICoreWebView2WebResourceRequestedEventArgs* a) {
          return self.on_resource_requested(a);
        })).get(),
        &token);
  }
  if (FAILED(result)) {
    return make_error("the WebView2 web view could not be set up: " + hresult_text(result));
  }
  // Downloads are cancelled where the runtime reports them (ICoreWebView2_4).
  if (auto view4 = m_view.query<ICoreWebView2_4>(IID_ICoreWebView2_4)) {
    view4->add_DownloadStarting(
        make_handler<DownloadStarting>([](ICoreWebView2*,
                                          ICoreWebView2DownloadStartingEventArgs* a) -> HRESULT {
          // Cancel stops the transfer and Handled keeps WebView2's own download display from
          // opening. The handler is registered only where the newer interface exists, and its
          // outcome does not affect start-up.
          a->put_Cancel(TRUE);
          a->put_Handled(TRUE);
          return S_OK;
        }).get(),
        &token);
  }
  const std::wstring bridge = utf8_to_wide(bridge_webview2_script());
  const std::wstring link = utf8_to_wide(link_script());
  // An added script runs only in documents created afterwards, so both are handed over before
  // Navigate.
  for (const std::wstring* script : {&bridge, &link}) {
    result = m_view->AddScriptToExecuteOnDocumentCreated(script->c_str(), nullptr);
    if (FAILED(result)) {
      return make_error("the bridge script could not be added: " + hresult_text(result));
    }
  }
  // WM_SIZE messages that came before the controller existed were dropped by resize_view, so the
  // view gets its first bounds here.
  resize_view();
  m_controller->put_IsVisible(TRUE);
  const std::wstring url = utf8_to_wide(m_context.window.url);
  result = m_view->Navigate(url.c_str());
  if (FAILED(result)) return make_error("the page could not be opened: " + hresult_text(result));
  return {};
}

void DeskWindow::resize_view() {
  if (!m_controller || !m_window) return;
  RECT bounds{};
  GetClientRect(m_window, &bounds);
  m_controller->put_Bounds(bounds);
}

// Two forms are understood: "d", meaning the page has taken the last event batch, and
// "r<id>:<request>". For "r12:{...}" the colon is at index 3, the digits between give id 12, and
// the text after the colon goes to the parser. Anything else is dropped without an answer, since
// it has no id to answer to.
HRESULT DeskWindow::on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
  // Every message names the document that sent it: only our own page's top-level document
  // reaches the core (frames post to their own frame objects, which have no handler here).
  LPWSTR source_text = nullptr;
  if (FAILED(args->get_Source(&source_text))) return S_OK;
  const std::string source = take_co_string(source_text);
  if (!is_app_uri(source)) return S_OK;
  LPWSTR message_text = nullptr;
  // The call fails when the page posted something other than a string; such a message is ignored.
  if (FAILED(args->TryGetWebMessageAsString(&message_text))) return S_OK;
  const std::string message = take_co_string(message_text);
  if (message == "d") {
    m_delivery_in_flight = false;
    // Events that gathered while the batch was out are sent now, as deliver_events held them back.
    if (m_flow.has_pending()) deliver_events();
    return S_OK;
  }
  if (message.size() < 3 || message[0] != 'r') return S_OK;
  const std::size_t colon = message.find(':');
  // The colon must leave room for at least one digit: in "r:x" it is at index 1, so the message is
  // dropped.
  if (colon == std::string::npos || colon < 2) return S_OK;
  std::uint64_t id = 0;
  for (std::size_t i = 1; i < colon; ++i) {
    if (message[i] < '0' || message[i] > '9') return S_OK;
    id = id * 10 + static_cast<std::uint64_t>(message[i] - '0');
  }
  auto request = parse_bridge_request(std::string_view(message).substr(colon + 1));
  if (!request) {
    // The id is known by now, so a malformed request gets its error back instead of leaving the
    // page waiting.
    answer(m_generation, id, refusal(request.error()));
    return S_OK;
  }
  route_request(id, std::move(request.value().cmd), std::move(request.value().args));
  return S_OK;
}

// Commands are answered later, through the submit callback; the other routes are answered before
// this returns. Each path answers an id once, so a new route has to do the same or its request
// stays open on the page.
void DeskWindow::route_request(std::uint64_t id, std::string cmd, json args) {
  const Route route = route_of(cmd);
  switch (route) {
    case Route::command: {
      if (!m_services.submit) return answer(m_generation, id, refusal("no command handler"));
      std::weak_ptr<DeskWindow*> alive = m_alive;
      // Taken now, not when the result arrives, because the page may have navigated by then. The
      // callback also captures `ui` on its own, so it never has to go through `this` on a foreign
      // thread.
      const std::uint64_t generation = m_generation;
      UiThread& ui = m_ui;
      m_services.submit(std::move(cmd), std::move(args),
                        [alive, generation, id, &ui](std::string text) {
                          // The result may come from a worker thread, while the window and its
                          // view belong to the UI thread. The check that the window still lives is
                          // made there too, so it cannot be destroyed between check and use.
                          ui.post([alive, generation, id, text = std::move(text)] {
                            if (auto self = alive.lock(); self && *self)
                              (*self)->answer(generation, id, text);
                          });
                        });
      return;
    }
    case Route::event_listen:
    case Route::event_unlisten:
    case Route::event_ack:
      return answer(m_generation, id, answer_text(run_event_operation(m_flow, route, args)));
    case Route::link_open: {
      auto url = decode_open_args(args);
      if (!url) return answer(m_generation, id, answer_text(std::move(url).take_error()));
      // The constructor fills in shell_execute_open when no opener was given, so this call needs
      // no null check.
      const Status opened = m_services.open_external(url.value());
      return answer(
          m_generation, id,
          opened ? answer_text(ordered_json(nullptr)) : answer_text(make_error(opened.error())));
    }
    case Route::app_restart:
      // The answer is handed to the view first and the restart is only posted, so this message
      // handler finishes before the restart begins.
      answer(m_generation, id, answer_text(ordered_json(nullptr)));
      if (m_services.restart) m_ui.post(m_services.restart);
      return;
    case Route::refused:
      return answer(m_generation, id, refusal(refused_text(cmd)));
  }
}

void DeskWindow::answer(std::uint64_t generation, std::uint64_t id, const std::string& text) {
  // If document 1 asks with id 7 and the page reloads, m_generation becomes 2 and the late answer
  // is dropped. Without the check it could settle an unrelated request 7 of the new document.
  if (generation != m_generation) return;  // that document is gone
  post_to_page("a" + std::to_string(id) + ":" + text);
}

void DeskWindow::post_to_page(const std::string& text) {
  if (!m_view) return;
  const std::wstring wide = utf8_to_wide(text);
  m_view->PostWebMessageAsString(wide.c_str());
}

// Sends at most one batch and then waits for "d", so a slow page lets events gather in the flow
// instead of flooding its message queue. Callers may call it at any time; with nothing to send it
// has no effect.
void DeskWindow::deliver_events() {
  // The page's bridge listens from the start of each document, before the page can ask for
  // events: they go out as soon as a listener has them, the load finished or not.
  if (m_delivery_in_flight || !m_view) return;  // "d" looks again
  const std::vector<Envelope> batch = m_flow.take_batch(kBatchUnits);
  // Returning before the flag is set matters: no message goes out, so no "d" would come back to
  // clear it.
  if (batch.empty()) return;
  m_delivery_in_flight = true;
  post_to_page("e" + delivery_batch(batch));
}

// Serves both the top-level document and frames. What is not allowed is cancelled, including a
// navigation whose address cannot be read; the external verdict also hands the address to the
// system browser.
HRESULT DeskWindow::on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args,
                                           bool frame) {
  LPWSTR uri_text = nullptr;
  if (FAILED(args->get_Uri(&uri_text))) return args->put_Cancel(TRUE);
  const std::string uri = take_co_string(uri_text);
  BOOL user = FALSE;
  args->get_IsUserInitiated(&user);
  const NavigationRequest request{uri, user ? NavigationKind::link_clicked : NavigationKind::other,
                                  user != FALSE};
  switch (decide_navigation(request, false)) {
    case NavigationVerdict::allow:
      // A frame's navigation leaves the top-level document in place, so its listeners and open
      // requests must survive.
      if (!frame) {
        // A new document: the old page's listeners, answers and deliveries are gone.
        ++m_generation;
        // The flow is emptied of the old document's state and the flag is cleared, as the "d" for
        // a batch sent to that document may never come.
        m_flow.reset();
        m_delivery_in_flight = false;
      }
      return S_OK;
    case NavigationVerdict::open_externally:
      (void)m_services.open_external(uri);
      break;
    case NavigationVerdict::refuse:
      break;
  }
  return args->put_Cancel(TRUE);
}

HRESULT DeskWindow::on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
  // No second window ever: a user's link to the web opens the system browser instead.
  args->put_Handled(TRUE);
  LPWSTR uri_text = nullptr;
  if (FAILED(args->get_Uri(&uri_text))) return S_OK;
  const std::string uri = take_co_string(uri_text);
  BOOL user = FALSE;
  args->get_IsUserInitiated(&user);
  // Without a user's click nothing opens, so a script cannot make browser windows appear by
  // itself.
  if (user && is_web_url(uri)) (void)m_services.open_external(uri);
  return S_OK;
}

// Answers the page's requests from the bundled assets. Returning S_OK without a response leaves
// the request to WebView2's normal handling, which is what happens to addresses that are not ours.
HRESULT DeskWindow::on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put())) || !request || !m_environment) return S_OK;
  LPWSTR uri_text = nullptr;
  if (FAILED(request->get_Uri(&uri_text))) return S_OK;
  const std::string uri = take_co_string(uri_text);
  if (!is_app_uri(uri)) return S_OK;
  auto served = lookup_asset(m_context.assets, request_path_of_uri(uri));
  ComPtr<ICoreWebView2WebResourceResponse> response;
  // A missing asset gets an explicit 404, as without a response WebView2 would try to fetch the
  // address itself.
  if (!served) {
    const std::wstring headers = L"Content-Type: text/plain; charset=utf-8";
    m_environment->CreateWebResourceResponse(nullptr, 404, L"Not Found", headers.c_str(),
                                             response.put());
  } else {
    const std::string& bytes = served.value().bytes;
    // SHCreateMemStream copies the bytes, so the stream does not depend on `served`. It returns a
    // reference that is already ours, hence adopt; the plain constructor would add a second one
    // and leak the stream.
    ComPtr<IStream> stream = ComPtr<IStream>::adopt(SHCreateMemStream(
        reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size())));
    if (!stream) return E_OUTOFMEMORY;
    // Only the type, as the Linux window sends it; no Content-Security-Policy.
    const std::wstring headers = L"Content-Type: " + utf8_to_wide(served.value().mime_type);
    m_environment->CreateWebResourceResponse(stream.get(), 200, L"OK", headers.c_str(),
                                             response.put());
  }
  if (response) args->put_Response(response.get());
  return S_OK;
}

LRESULT CALLBACK DeskWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // CreateWindowExW sends this message before it returns, with the `this` given to it in
  // lpCreateParams. m_window is set here because handle_message needs it for the messages that
  // follow during creation.
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    auto* self = static_cast<DeskWindow*>(create->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    if (self) self->m_window = window;
  }
  auto* self = reinterpret_cast<DeskWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Messages sent before WM_NCCREATE, or after the pointer was cleared, have no object and take
  // the default handling.
  if (!self) return DefWindowProcW(window, message, wparam, lparam);
  return self->handle_message(message, wparam, lparam);
}

LRESULT DeskWindow::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      // Computed at each request from the current DPI, so the minimum grows and shrinks with the
      // monitor's scaling.
      const SIZE minimum = outer_size_for(m_context.window.min_width, m_context.window.min_height);
      info->ptMinTrackSize.x = minimum.cx;
      info->ptMinTrackSize.y = minimum.cy;
      return 0;
    }
    case WM_DPICHANGED: {
      // Stored before the move, so that size limits asked for during SetWindowPos use the new
      // scale. The suggested rectangle keeps the window's apparent size, and a changed size
      // reaches the view through WM_SIZE.
      m_dpi = HIWORD(wparam);
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(m_window, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE:
      resize_view();
      return 0;
    case WM_MOVE:
    case WM_MOVING:
      // WebView2 cannot see its parent move, and would otherwise place pop-ups such as drop-down
      // lists at the old position.
      if (m_controller) m_controller->NotifyParentWindowPositionChanged();
      break;
    case WM_DESTROY:
      // Clearing the pointer keeps the messages that still follow, such as WM_NCDESTROY, away from
      // this object. The null m_window then tells resize_view, present and the start-up callbacks
      // that the window is gone.
      SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
      m_window = nullptr;
      // Ends the loop both for a user's close and for fail_start; m_startup_error tells the two
      // apart.
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(m_window, message, wparam, lparam);
}

}  // namespace velune::shell::win32
