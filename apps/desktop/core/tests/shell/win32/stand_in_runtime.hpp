#pragma once
// A stand-in WebView2 runtime for the window's tests: an environment, controller, web view and
// settings of our own behind the SDK's interfaces, handed to the window in place of the loader's
// environment factory. It records what the window asked for and lets a test play the page's
// part: navigations, resource requests, messages, new windows, permissions and downloads.
// Handlers run synchronously on the calling thread, as the runtime runs them on the UI thread.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shell/win32/com.hpp"
#include "shell/win32/web_view_environment.hpp"
#include "webview2_stubs.hpp"

namespace velune::shell::win32::stand_in {

// IUnknown for a stand-in object answering the given interfaces (a single-inheritance chain).
template <typename Base, const IID&... kIids>
using Object = ComObject<Base, kIids...>;

class Settings final : public Object<StubICoreWebView2Settings, IID_ICoreWebView2Settings> {
 public:
  std::map<std::string, BOOL> values;

#define VELUNE_STAND_IN_FLAG(name)                             \
  HRESULT STDMETHODCALLTYPE put_##name(BOOL value) override {  \
    values[#name] = value;                                     \
    return S_OK;                                               \
  }                                                            \
  HRESULT STDMETHODCALLTYPE get_##name(BOOL* value) override { \
    *value = values.count(#name) ? values[#name] : TRUE;       \
    return S_OK;                                               \
  }
  VELUNE_STAND_IN_FLAG(IsScriptEnabled)
  VELUNE_STAND_IN_FLAG(IsWebMessageEnabled)
  VELUNE_STAND_IN_FLAG(AreDefaultScriptDialogsEnabled)
  VELUNE_STAND_IN_FLAG(IsStatusBarEnabled)
  VELUNE_STAND_IN_FLAG(AreDevToolsEnabled)
  VELUNE_STAND_IN_FLAG(AreDefaultContextMenusEnabled)
  VELUNE_STAND_IN_FLAG(AreHostObjectsAllowed)
  VELUNE_STAND_IN_FLAG(IsZoomControlEnabled)
  VELUNE_STAND_IN_FLAG(IsBuiltInErrorPageEnabled)
#undef VELUNE_STAND_IN_FLAG
};

// What the window answered for one resource request.
struct ServedResponse {
  int status = 0;
  std::string reason;
  std::string headers;
  std::string body;
};

class WebView;
class Controller;

class Environment final
    : public Object<StubICoreWebView2Environment, IID_ICoreWebView2Environment> {
 public:
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** response) override;

  // The controller's answer: S_OK makes one, anything else is the failure the window gets.
  HRESULT controller_result = S_OK;
  // Top-level navigations stay under way until WebView::complete_navigation().
  bool hold_completions = false;
  HWND parent = nullptr;
  Controller* controller = nullptr;  // the last one made, owned by the window
  WebView* view = nullptr;           // owned by the controller
};

// Reads a response made by Environment::CreateWebResourceResponse.
std::optional<ServedResponse> served_response(ICoreWebView2WebResourceResponse* response);

struct Registered {
  ComPtr<ICoreWebView2WebMessageReceivedEventHandler> web_message;
  ComPtr<ICoreWebView2NavigationStartingEventHandler> navigation_starting;
  ComPtr<ICoreWebView2NavigationStartingEventHandler> frame_navigation_starting;
  ComPtr<ICoreWebView2NavigationCompletedEventHandler> navigation_completed;
  ComPtr<ICoreWebView2NewWindowRequestedEventHandler> new_window;
  ComPtr<ICoreWebView2PermissionRequestedEventHandler> permission;
  ComPtr<ICoreWebView2WebResourceRequestedEventHandler> resource;
  ComPtr<ICoreWebView2DownloadStartingEventHandler> download;
  ComPtr<ICoreWebView2ProcessFailedEventHandler> process_failed;
};

class WebView final : public Object<StubICoreWebView2_4, IID_ICoreWebView2, IID_ICoreWebView2_2,
                                    IID_ICoreWebView2_3, IID_ICoreWebView2_4> {
 public:
  explicit WebView(Environment& environment);

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override;
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
  HRESULT STDMETHODCALLTYPE Reload() override;
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler*) override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR message) override;
  HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler*,
                                                   EventRegistrationToken*) override;
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler*,
                                                   EventRegistrationToken*) override;
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
      ICoreWebView2NavigationStartingEventHandler*, EventRegistrationToken*) override;
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler*,
                                                    EventRegistrationToken*) override;
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler*,
                                                   EventRegistrationToken*) override;
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler*,
                                                    EventRegistrationToken*) override;
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler*,
                                                     EventRegistrationToken*) override;
  HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler*,
                                                 EventRegistrationToken*) override;
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler*,
                                              EventRegistrationToken*) override;

  // The page's side. Each answers what the window did with it.
  // A navigation of the top document (or a frame): true when the window let it go on. An
  // allowed top navigation to the app origin completes and becomes the source.
  bool navigate(const std::string& uri, bool user_initiated, bool frame = false);
  // Ends the top-level navigation held under way (Environment::hold_completions).
  void complete_navigation();
  // A message from the document at `source`.
  void post_from_page(const std::string& source, const std::string& message);
  // A request of the page; empty when the window gave no response.
  std::optional<ServedResponse> request(const std::string& uri);
  // A window.open or target="_blank" navigation: true when the window handled it (no window).
  bool open_window(const std::string& uri, bool user_initiated);
  COREWEBVIEW2_PERMISSION_STATE ask_permission(COREWEBVIEW2_PERMISSION_KIND kind);
  // True when the window cancelled the download.
  bool start_download(const std::string& uri);

  Environment& environment;
  ComPtr<Settings> settings;
  Registered handlers;
  std::string source;
  std::vector<std::string> scripts;
  std::vector<std::string> filters;
  std::vector<std::string> posted;  // PostWebMessageAsString, in order
  std::vector<std::string> navigated;
  int reloads = 0;
};

class Controller final : public Object<StubICoreWebView2Controller, IID_ICoreWebView2Controller> {
 public:
  explicit Controller(Environment& environment);
  ~Controller() override;

  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override;
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override;
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override;
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override;
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }

  WebView* view;
  RECT bounds{};
  BOOL visible = FALSE;
  bool closed = false;
};

// What a test controls of the environment's creation.
struct Runtime {
  // The factory's own answer; when it succeeds, `completion` goes to the handler.
  HRESULT factory_result = S_OK;
  HRESULT completion = S_OK;
  // Set by the factory.
  int factory_calls = 0;
  std::wstring user_data_folder;
  bool scheme_registered = false;  // the options carried the app scheme, secure, with authority
  ComPtr<Environment> environment = ComPtr<Environment>::adopt(new Environment);

  EnvironmentFactory factory();
};

}  // namespace velune::shell::win32::stand_in
