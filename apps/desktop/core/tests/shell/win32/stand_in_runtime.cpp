/*
 * Plays the browser's side of WebView2 in memory, so that the window's handlers can be driven
 * without a browser. The factory from Runtime hands the window an Environment, which makes a
 * Controller, which makes its WebView; on the way they record what the window asked for. The
 * window registers its handlers on the WebView, and a test then calls navigate(), request() or the
 * like. Such a call builds an event-args object, invokes the stored handler with it on the calling
 * thread, and reads the window's decision back from the args. Handlers must therefore be
 * registered before the event is raised: with an empty slot the args keep their defaults.
 */
#include "stand_in_runtime.hpp"

#include "common/text_windows.hpp"

namespace velune::shell::win32::stand_in {

namespace {

// Gives the caller a wide string of its own, as COM out-parameters require; the window frees it,
// not the args object that answered.
LPWSTR out_string(const std::string& text) {
  return co_string(utf8_to_wide(text));
}

// Carries the window's verdict on a navigation. `cancelled` starts as FALSE, so a handler that
// never calls put_Cancel lets the navigation go on; WebView::navigate() reads it once the handler
// has returned.
class NavigationStartingArgs final : public Object<StubICoreWebView2NavigationStartingEventArgs,
                                                   IID_ICoreWebView2NavigationStartingEventArgs> {
 public:
  NavigationStartingArgs(std::string uri, bool user) : m_uri(std::move(uri)), m_user(user) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = out_string(m_uri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override {
    *user = m_user;
    return S_OK;
  }
  // A redirect is never simulated: a test that wants one has to raise a second navigation.
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* redirected) override {
    *redirected = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancelled = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    *cancel = cancelled;
    return S_OK;
  }
  BOOL cancelled = FALSE;

 private:
  std::string m_uri;
  BOOL m_user;
};

// Stateless, because a completed navigation is reported as a success every time. The error status
// is filled in only so that a handler asking for it gets a defined value.
class NavigationCompletedArgs final : public Object<StubICoreWebView2NavigationCompletedEventArgs,
                                                    IID_ICoreWebView2NavigationCompletedEventArgs> {
 public:
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override {
    *success = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override {
    *status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    return S_OK;
  }
};

// The source is the sender's address as the test gave it, not the view's current `source`, so a
// message can seem to come from a document other than the one loaded.
class WebMessageArgs final : public Object<StubICoreWebView2WebMessageReceivedEventArgs,
                                           IID_ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  WebMessageArgs(std::string source, std::string message)
      : m_source(std::move(source)), m_message(std::move(message)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
    *source = out_string(m_source);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* message) override {
    *message = out_string(m_message);
    return S_OK;
  }

 private:
  std::string m_source;
  std::string m_message;
};

class ResourceRequest final
    : public Object<StubICoreWebView2WebResourceRequest, IID_ICoreWebView2WebResourceRequest> {
 public:
  explicit ResourceRequest(std::string uri) : m_uri(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = out_string(m_uri);
    return S_OK;
  }
  // Requests are GET without exception; a handler's branch for other methods is not reached
  // through this object.
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
    *method = out_string("GET");
    return S_OK;
  }

 private:
  std::string m_uri;
};

// Joins the two halves of a resource request: the window reads the uri through get_Request and
// leaves its answer through put_Response. A handler that sets no response leaves `response` empty,
// which request() turns into an empty optional.
class ResourceRequestedArgs final : public Object<StubICoreWebView2WebResourceRequestedEventArgs,
                                                  IID_ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  explicit ResourceRequestedArgs(std::string uri)
      : m_request(ComPtr<ResourceRequest>::adopt(new ResourceRequest(std::move(uri)))) {}
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    *request = m_request.get();
    // The caller receives a reference it will release, so one is added here; without it that
    // release would destroy the request while m_request still points to it.
    m_request->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* value) override {
    // Kept in a ComPtr because the response is read after the handler has returned and dropped its
    // own pointer.
    response = ComPtr<ICoreWebView2WebResourceResponse>(value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
    *context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
    return S_OK;
  }
  ComPtr<ICoreWebView2WebResourceResponse> response;

 private:
  ComPtr<ResourceRequest> m_request;
};

// The response object: the stand-in keeps what the window gave it.
class Response final
    : public Object<StubICoreWebView2WebResourceResponse, IID_ICoreWebView2WebResourceResponse> {
 public:
  explicit Response(ServedResponse served) : data(std::move(served)) {}
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override {
    *status = data.status;
    return S_OK;
  }
  ServedResponse data;
};

// `handled` stays FALSE until the window calls put_Handled, which lets open_window() tell an
// ignored event from a handled one.
class NewWindowArgs final : public Object<StubICoreWebView2NewWindowRequestedEventArgs,
                                          IID_ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  NewWindowArgs(std::string uri, bool user) : m_uri(std::move(uri)), m_user(user) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = out_string(m_uri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override {
    *user = m_user;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
    *value = handled;
    return S_OK;
  }
  BOOL handled = FALSE;

 private:
  std::string m_uri;
  BOOL m_user;
};

// The state begins as DEFAULT, so a test can tell a window that decided (ALLOW or DENY) from one
// that left the question to the browser.
class PermissionArgs final : public Object<StubICoreWebView2PermissionRequestedEventArgs,
                                           IID_ICoreWebView2PermissionRequestedEventArgs> {
 public:
  explicit PermissionArgs(COREWEBVIEW2_PERMISSION_KIND kind) : m_kind(kind) {}
  HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) override {
    *kind = m_kind;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* value) override {
    *value = state;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE value) override {
    state = value;
    return S_OK;
  }
  COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;

 private:
  COREWEBVIEW2_PERMISSION_KIND m_kind;
};

// Offers the window two independent switches, cancel and handled. start_download() reports only
// the first, so handling a download without cancelling it still counts as letting it run.
class DownloadArgs final : public Object<StubICoreWebView2DownloadStartingEventArgs,
                                         IID_ICoreWebView2DownloadStartingEventArgs> {
 public:
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    cancelled = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value;
    return S_OK;
  }
  BOOL cancelled = FALSE;
  BOOL handled = FALSE;
};

// Collects a stream's whole content in blocks; a null stream gives an empty string, so a response
// without a body is valid. 5000 bytes arrive as 4096, then 904, and the following read gets 0 and
// ends the loop.
std::string read_stream(IStream* stream) {
  std::string out;
  if (!stream) return out;
  // Rewinds first, since a stream that was just written usually has its position at the end and
  // would read as empty.
  LARGE_INTEGER start{};
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  char buffer[4096];
  ULONG got = 0;
  while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &got)) && got > 0) out.append(buffer, got);
  return out;
}

}  // namespace

// Answers before it returns, so the window's completion handler runs inside this call. The parent
// is recorded even when controller_result is a failure; in that case the handler gets the code and
// a null controller, and `controller` and `view` stay as they were.
HRESULT Environment::CreateCoreWebView2Controller(
    HWND parent_window, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  parent = parent_window;
  if (FAILED(controller_result)) return handler->Invoke(controller_result, nullptr);
  // This local pointer gives up its reference when the method returns. The controller lives on
  // only if the handler took a reference, and the raw `controller` and `view` pointers are valid
  // just as long as it does.
  const auto controller = ComPtr<Controller>::adopt(new Controller(*this));
  // The local variable hides the member of the same name, so `this->` is needed to reach the
  // field.
  this->controller = controller.get();
  view = controller->view;
  return handler->Invoke(S_OK, controller.get());
}

// Copies everything at once, stream included, so later changes to the window's stream don't alter
// the recorded answer. Null reason or headers become empty strings. The new object's first
// reference passes to the caller.
HRESULT Environment::CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                               LPCWSTR headers,
                                               ICoreWebView2WebResourceResponse** response) {
  ServedResponse served{status, reason ? wide_to_utf8(reason) : "",
                        headers ? wide_to_utf8(headers) : "", read_stream(content)};
  *response = new Response(std::move(served));
  return S_OK;
}

std::optional<ServedResponse> served_response(ICoreWebView2WebResourceResponse* response) {
  if (!response) return std::nullopt;
  // The downcast is unchecked: it holds only for objects made by CreateWebResourceResponse. The
  // data is returned as a copy, so it outlives the response.
  return static_cast<Response*>(response)->data;
}

WebView::WebView(Environment& owner)
    : environment(owner), settings(ComPtr<Settings>::adopt(new Settings)) {}

// As COM expects, the returned pointer carries its own reference; the view keeps sharing the same
// Settings object, so flags the window sets show up in `settings`.
HRESULT WebView::get_Settings(ICoreWebView2Settings** out) {
  *out = settings.get();
  settings->AddRef();
  return S_OK;
}

HRESULT WebView::get_Source(LPWSTR* uri) {
  *uri = out_string(source);
  return S_OK;
}

// Treats the call as a navigation the user did not start. The target is recorded before the
// handlers run, so `navigated` also lists those the window cancelled, and S_OK comes back in
// either case.
HRESULT WebView::Navigate(LPCWSTR uri) {
  navigated.push_back(wide_to_utf8(uri));
  navigate(navigated.back(), false);
  return S_OK;
}

// Only counts: no navigation events are raised and `source` stays the same.
HRESULT WebView::Reload() {
  ++reloads;
  return S_OK;
}

// Stores the script without running it. The completion handler may be null; otherwise it is called
// before this returns, with the same id for every script.
HRESULT WebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) {
  scripts.push_back(wide_to_utf8(script));
  if (done) done->Invoke(S_OK, L"script");
  return S_OK;
}

HRESULT WebView::PostWebMessageAsString(LPCWSTR message) {
  posted.push_back(wide_to_utf8(message));
  return S_OK;
}

// Filters are recorded for the test to check, but request() does not consult them: it raises the
// event for any uri. The context argument is dropped.
HRESULT WebView::AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) {
  filters.push_back(wide_to_utf8(uri));
  return S_OK;
}

// Defines one add_ method per event. There is a single slot for each, so a second registration
// replaces the first, and the token is 1 whichever event it is for. Callers may pass a null token.
#define VELUNE_STAND_IN_HANDLER(method, type, slot)                       \
  HRESULT WebView::method(type* handler, EventRegistrationToken* token) { \
    handlers.slot = ComPtr<type>(handler);                                \
    if (token) token->value = 1;                                          \
    return S_OK;                                                          \
  }
VELUNE_STAND_IN_HANDLER(add_WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler,
                        web_message)
VELUNE_STAND_IN_HANDLER(add_NavigationStarting, ICoreWebView2NavigationStartingEventHandler,
                        navigation_starting)
VELUNE_STAND_IN_HANDLER(add_FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler,
                        frame_navigation_starting)
VELUNE_STAND_IN_HANDLER(add_NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler,
                        navigation_completed)
VELUNE_STAND_IN_HANDLER(add_NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler,
                        new_window)
VELUNE_STAND_IN_HANDLER(add_PermissionRequested, ICoreWebView2PermissionRequestedEventHandler,
                        permission)
VELUNE_STAND_IN_HANDLER(add_WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler,
                        resource)
VELUNE_STAND_IN_HANDLER(add_DownloadStarting, ICoreWebView2DownloadStartingEventHandler, download)
VELUNE_STAND_IN_HANDLER(add_ProcessFailed, ICoreWebView2ProcessFailedEventHandler, process_failed)
#undef VELUNE_STAND_IN_HANDLER

bool WebView::navigate(const std::string& uri, bool user_initiated, bool frame) {
  // Frame and top-level navigations share a handler type but have separate slots, so a window that
  // registers only the top-level one never hears of frames.
  auto& handler = frame ? handlers.frame_navigation_starting : handlers.navigation_starting;
  const auto args =
      ComPtr<NavigationStartingArgs>::adopt(new NavigationStartingArgs(uri, user_initiated));
  if (handler) handler->Invoke(this, args.get());
  // A cancelled navigation leaves `source` untouched and raises no completion.
  if (args->cancelled) return false;
  if (!frame) {
    // Set before the completion is raised, so that a handler calling get_Source there already sees
    // the new address. The uri's origin plays no part here, and a frame never changes the source.
    source = uri;
    if (!environment.hold_completions) complete_navigation();
  }
  return true;
}

// Runs straight from navigate(), or from the test when hold_completions is set. It does not check
// that a navigation is under way: each call raises one event.
void WebView::complete_navigation() {
  const auto completed = ComPtr<NavigationCompletedArgs>::adopt(new NavigationCompletedArgs);
  if (handlers.navigation_completed) handlers.navigation_completed->Invoke(this, completed.get());
}

void WebView::post_from_page(const std::string& from, const std::string& message) {
  const auto args = ComPtr<WebMessageArgs>::adopt(new WebMessageArgs(from, message));
  if (handlers.web_message) handlers.web_message->Invoke(this, args.get());
}

// The args object is held here until the answer has been copied out, since it owns the response
// the handler set.
std::optional<ServedResponse> WebView::request(const std::string& uri) {
  const auto args = ComPtr<ResourceRequestedArgs>::adopt(new ResourceRequestedArgs(uri));
  if (handlers.resource) handlers.resource->Invoke(this, args.get());
  return served_response(args->response.get());
}

// Opens nothing itself; false means that the window left the event unhandled or has no handler
// registered.
bool WebView::open_window(const std::string& uri, bool user_initiated) {
  const auto args = ComPtr<NewWindowArgs>::adopt(new NewWindowArgs(uri, user_initiated));
  if (handlers.new_window) handlers.new_window->Invoke(this, args.get());
  return args->handled != FALSE;
}

COREWEBVIEW2_PERMISSION_STATE WebView::ask_permission(COREWEBVIEW2_PERMISSION_KIND kind) {
  const auto args = ComPtr<PermissionArgs>::adopt(new PermissionArgs(kind));
  if (handlers.permission) handlers.permission->Invoke(this, args.get());
  return args->state;
}

// The uri is ignored because the args have no way to pass it on; the window must decide without
// it.
bool WebView::start_download(const std::string&) {
  const auto args = ComPtr<DownloadArgs>::adopt(new DownloadArgs);
  if (handlers.download) handlers.download->Invoke(this, args.get());
  return args->cancelled != FALSE;
}

// The controller owns the view's first reference and gives it up in the destructor. If the window
// still holds one from get_CoreWebView2, the view outlives its controller.
Controller::Controller(Environment& environment) : view(new WebView(environment)) {}

Controller::~Controller() {
  view->Release();
}

HRESULT Controller::get_CoreWebView2(ICoreWebView2** out) {
  *out = view;
  view->AddRef();
  return S_OK;
}

HRESULT Controller::put_Bounds(RECT value) {
  bounds = value;
  return S_OK;
}

HRESULT Controller::get_Bounds(RECT* value) {
  *value = bounds;
  return S_OK;
}

HRESULT Controller::put_IsVisible(BOOL value) {
  visible = value;
  return S_OK;
}

// Only sets the flag. The view and its handlers stay usable, so a test can still raise events
// after the window closed the controller.
HRESULT Controller::Close() {
  closed = true;
  return S_OK;
}

EnvironmentFactory Runtime::factory() {
  // The lambda keeps a pointer to this Runtime, so the Runtime must neither move nor go away while
  // the window can still call the factory.
  return [this](PCWSTR user_data, ICoreWebView2EnvironmentOptions* options,
                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) -> HRESULT {
    // Counted and recorded before any result is looked at, so failing calls show up too.
    ++factory_calls;
    user_data_folder = user_data ? user_data : L"";
    ComPtr<ICoreWebView2EnvironmentOptions> held(options);
    // Custom schemes are offered only by this later options interface; if the query yields
    // nothing, scheme_registered is not touched.
    if (auto schemes =
            held.query<ICoreWebView2EnvironmentOptions4>(IID_ICoreWebView2EnvironmentOptions4)) {
      UINT32 count = 0;
      ICoreWebView2CustomSchemeRegistration** list = nullptr;
      if (SUCCEEDED(schemes->GetCustomSchemeRegistrations(&count, &list))) {
        for (UINT32 i = 0; i < count; ++i) {
          LPWSTR name = nullptr;
          BOOL secure = FALSE;
          BOOL authority = FALSE;
          list[i]->get_SchemeName(&name);
          list[i]->get_TreatAsSecure(&secure);
          list[i]->get_HasAuthorityComponent(&authority);
          // All three must hold: the right name with secure TRUE but authority FALSE does not
          // count. Nothing here sets the flag back to false, so it stays true over later calls.
          if (take_co_string(name) == "velune-desk" && secure && authority) {
            scheme_registered = true;
          }
          // The list and the references in it belong to the caller: each entry is released, then
          // the array itself is freed.
          list[i]->Release();
        }
        CoTaskMemFree(list);
      }
    }
    // Two kinds of failure can be played. A failing factory_result is returned at once and the
    // handler is never called; a failing `completion` reaches the handler with a null environment
    // while the factory itself returns S_OK.
    if (FAILED(factory_result)) return factory_result;
    done->Invoke(completion, SUCCEEDED(completion) ? environment.get() : nullptr);
    return S_OK;
  };
}

}  // namespace velune::shell::win32::stand_in
