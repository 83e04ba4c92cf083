// The WebView2 window against the stand-in runtime: geometry, settings, the page served from
// the asset table, the bridge, the navigation lock, events with flow control, single instance
// and the start-up failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/text_windows.hpp"
#include "shell/bridge/url_policy.hpp"
#include "shell/win32/desk_window.hpp"
#include "shell/win32/single_instance.hpp"
#include "shell/win32/window_shell.hpp"
#include "stand_in_runtime.hpp"

namespace velune::shell::win32 {
namespace {

using namespace std::chrono_literals;

// The span copies nothing, so the text must outlive it, as the string literals below do. The
// length leaves out the closing zero and would stop early at a zero byte inside the content.
std::span<const std::uint8_t> bytes_of(const char* text) {
  return {reinterpret_cast<const std::uint8_t*>(text), std::strlen(text)};
}

// The table in its stored form, as the Windows build embeds it.
const EmbeddedAsset kAssets[] = {
    {"/assets/index-a1.css", bytes_of("body{}"), 6},
    {"/assets/index-b2.js", bytes_of("export{};"), 9},
    {"/icon.png", bytes_of("\x89PNG"), 4},
    {"/index.html", bytes_of("<!doctype html>"), 15},
};

// Identity and window configuration come from the same functions the application code offers, so
// the title, sizes and start address are not test values; just the assets are replaced.
AppContext test_context() {
  AppContext context;
  context.identity = app_identity();
  context.window = main_window_config();
  context.assets = kAssets;
  return context;
}

// Pumps this thread's messages until `done` holds or the limit passes.
template <typename Done>
bool pump_until(Done done, std::chrono::milliseconds limit = 10s) {
  // The deadline is fixed once, so a steady stream of messages cannot extend the wait.
  const auto end = std::chrono::steady_clock::now() + limit;
  MSG message{};
  // The condition is tested before any waiting and again after each drain of the queue. A change
  // that comes without a message is noticed at the next message or when the wait runs out.
  while (!done()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    // This also keeps a negative remainder out of the cast below, where -1 would turn into an
    // endless wait.
    if (left.count() <= 0) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left.count()), QS_ALLINPUT);
    // The queue has to be emptied before waiting again: the wait wakes for newly arrived input,
    // not for messages an earlier look has already seen and left there.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return true;
}

const std::string kPage = std::string(kAppOrigin) + "/";

// A command the bridge passed on. The answer callback is kept rather than called, so a test
// chooses when, in what order and from which thread the reply comes.
struct Submitted {
  std::string name;
  json args;
  std::function<void(std::string)> answer;
};

// One window over the stand-in runtime, with the commands and opened links recorded.
class DeskWindowTest : public ::testing::Test {
 protected:
  // A window takes its DPI awareness from the thread that creates it, so this must come before the
  // window is made. Otherwise the system could report scaled sizes and the geometry checks would
  // compare the wrong pixels.
  void SetUp() override {
    SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    context = test_context();
  }

  // The callbacks hold a pointer to the fixture and write into its vectors, so they must not be
  // called after the fixture has gone.
  WindowServices services() {
    WindowServices out;
    out.environment = runtime.factory();
    out.submit = [this](std::string name, json args, std::function<void(std::string)> answer) {
      submitted.push_back({std::move(name), std::move(args), std::move(answer)});
    };
    out.open_external = [this](const std::string& url) -> Status {
      opened.push_back(url);
      return {};
    };
    return out;
  }

  // Opens the window; the stand-in completes the environment and controller at once.
  stand_in::WebView& open() {
    window = std::make_unique<DeskWindow>(context, flow, ui, services());
    EXPECT_TRUE(window->open());
    EXPECT_FALSE(window->startup_error()) << window->startup_error().value_or("");
    EXPECT_NE(runtime.environment->view, nullptr);
    return *runtime.environment->view;
  }

  // Answers and event batches share one list of posted messages and differ in their first letter:
  // "a" with the request's number for an answer, "e" for a batch.
  std::vector<std::string> answers(const stand_in::WebView& view) const {
    std::vector<std::string> out;
    for (const auto& message : view.posted) {
      if (message.starts_with("a")) out.push_back(message);
    }
    return out;
  }

  // Members are destroyed in reverse order, so the window, declared last, goes before the runtime,
  // context, UI thread and event flow it was built with. Keep it last when adding members.
  stand_in::Runtime runtime;
  AppContext context;
  UiThread ui;
  EventFlow flow;
  std::vector<Submitted> submitted;
  std::vector<std::string> opened;
  std::unique_ptr<DeskWindow> window;
};

// The outer size for a client area of width × height logical pixels at `dpi`.
SIZE outer_size(int width, int height, UINT dpi) {
  // Scales logical to physical pixels against the base of 96: 1280 at 120 DPI gives 1600. The
  // frame is then added around the client area.
  RECT rect{0, 0, MulDiv(width, static_cast<int>(dpi), 96),
            MulDiv(height, static_cast<int>(dpi), 96)};
  // The result matches the real window only while that has this style and no menu. The adjusted
  // left and top become negative, hence the subtraction below.
  AdjustWindowRectExForDpi(&rect, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

// What the system makes of a wanted size: no larger than the screen allows, and never below the
// window's minimum (which wins when the screen is smaller still).
LONG clamped(LONG want, LONG minimum, LONG maximum) {
  // The order of the two steps lets the minimum win: want 1300, minimum 980 and maximum 900 gives
  // 900 first and then 980.
  return std::max(minimum, std::min(want, maximum));
}

SIZE window_size(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

TEST_F(DeskWindowTest, OpensAtItsLogicalSizeAndKeepsItsMinimumAtEveryDpi) {
  open();
  const HWND handle = window->handle();
  wchar_t title[64] = {};
  GetWindowTextW(handle, title, 64);
  EXPECT_STREQ(title, L"Velune Desk");

  // On a small screen the system cuts the window down, so the expected size is limited in the same
  // way rather than taken as a fixed 1280 × 800.
  const LONG max_x = GetSystemMetrics(SM_CXMAXTRACK);
  const LONG max_y = GetSystemMetrics(SM_CYMAXTRACK);
  const UINT dpi = GetDpiForWindow(handle);
  const SIZE wanted = outer_size(1280, 800, dpi);
  const SIZE minimum = outer_size(960, 600, dpi);
  const SIZE size = window_size(handle);
  EXPECT_EQ(size.cx, clamped(wanted.cx, minimum.cx, max_x));
  EXPECT_EQ(size.cy, clamped(wanted.cy, minimum.cy, max_y));

  // The web view fills the client area.
  RECT client{};
  GetClientRect(handle, &client);
  ASSERT_NE(runtime.environment->controller, nullptr);
  const RECT bounds = runtime.environment->controller->bounds;
  EXPECT_EQ(bounds.right - bounds.left, client.right - client.left);
  EXPECT_EQ(bounds.bottom - bounds.top, client.bottom - client.top);
  EXPECT_TRUE(runtime.environment->controller->visible);

  // The user cannot make it smaller than 960 × 600 logical pixels, at the DPI it has now and
  // after it moves to a monitor of another DPI, where it takes the size the system suggests.
  for (const UINT new_dpi : {dpi, dpi * 5 / 4, dpi * 2}) {
    // At a starting DPI of 96 the loop runs through 96, 120 and 192. The first pass checks the
    // minimum without any change of monitor.
    const SIZE new_minimum = outer_size(960, 600, new_dpi);
    if (new_dpi != dpi) {
      RECT suggested{10, 20, 10 + outer_size(1000, 700, new_dpi).cx,
                     20 + outer_size(1000, 700, new_dpi).cy};
      // SendMessageW returns after the window has handled the change, so the new size can be read
      // straight away without pumping. The message carries the DPI for both axes in one parameter
      // and the suggested rectangle in the other.
      SendMessageW(handle, WM_DPICHANGED, MAKEWPARAM(new_dpi, new_dpi),
                   reinterpret_cast<LPARAM>(&suggested));
      const SIZE now = window_size(handle);
      EXPECT_EQ(now.cx, clamped(suggested.right - suggested.left, new_minimum.cx, max_x))
          << "dpi " << new_dpi;
      EXPECT_EQ(now.cy, clamped(suggested.bottom - suggested.top, new_minimum.cy, max_y))
          << "dpi " << new_dpi;
    }
    MINMAXINFO info{};
    // Asking the window directly tests the minimum itself, whatever the size of the screen the
    // test runs on.
    SendMessageW(handle, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(info.ptMinTrackSize.x, new_minimum.cx) << "dpi " << new_dpi;
    EXPECT_EQ(info.ptMinTrackSize.y, new_minimum.cy) << "dpi " << new_dpi;
  }
}

TEST_F(DeskWindowTest, AsksForItsSchemeProfileAndQuietSettingsThenLoadsThePage) {
  stand_in::WebView& view = open();
  EXPECT_EQ(runtime.factory_calls, 1);
  EXPECT_TRUE(runtime.scheme_registered);
  EXPECT_TRUE(runtime.user_data_folder.ends_with(L"\\Velune Desk"))
      << wide_to_utf8(runtime.user_data_folder);
  EXPECT_EQ(runtime.environment->parent, window->handle());

  const std::map<std::string, BOOL> expected{
      {"IsScriptEnabled", TRUE},
      {"IsWebMessageEnabled", TRUE},
      {"AreHostObjectsAllowed", FALSE},
      {"IsStatusBarEnabled", FALSE},
      {"IsZoomControlEnabled", FALSE},
      {"AreDevToolsEnabled", FALSE},
      {"AreDefaultContextMenusEnabled", FALSE},
  };
  for (const auto& [name, value] : expected) {
    // Presence is checked first because the lookup below would insert a missing name with the
    // value FALSE, and a setting the window never touched would then pass as switched off.
    ASSERT_TRUE(view.settings->values.count(name)) << name << " was left to the runtime";
    EXPECT_EQ(view.settings->values[name], value) << name;
  }
  // Comparing the whole list also shows that no other address pattern is intercepted.
  EXPECT_EQ(view.filters, std::vector<std::string>{std::string(kAppOrigin) + "/*"});
  ASSERT_EQ(view.scripts.size(), 2u);
  EXPECT_NE(view.scripts[0].find("chrome.webview"), std::string::npos);
  EXPECT_NE(view.scripts[0].find("__VELUNE_DESK__"), std::string::npos);
  EXPECT_EQ(view.navigated, std::vector<std::string>{context.window.url});
  EXPECT_TRUE(window->page_loaded());
}

// Traces paths to assets: an empty path and "/" give the index page, a trailing slash and a query
// are ignored, and "%73" is decoded to "s" before the lookup. A path with no asset, such as
// "/settings/terminal", gets the index page with status 200 instead of an error.
TEST_F(DeskWindowTest, ServesTheAssetTableWithItsTypes) {
  stand_in::WebView& view = open();
  struct Case {
    std::string path;
    int status;
    std::string type;
    std::string body;
  };
  const Case cases[] = {
      {"/", 200, "text/html", "<!doctype html>"},
      {"", 200, "text/html", "<!doctype html>"},
      {"/assets/index-b2.js", 200, "text/javascript", "export{};"},
      {"/assets/index-b2.js/", 200, "text/javascript", "export{};"},
      {"/assets/index-a1.c%73s", 200, "text/css", "body{}"},
      {"/icon.png?v=1", 200, "image/png", "\x89PNG"},
      {"/settings/terminal", 200, "text/html", "<!doctype html>"},
  };
  for (const Case& c : cases) {
    const auto served = view.request(std::string(kAppOrigin) + c.path);
    ASSERT_TRUE(served) << c.path;
    EXPECT_EQ(served->status, c.status) << c.path;
    // The type and nothing else, as the Linux window sends it: no Content-Security-Policy.
    EXPECT_EQ(served->headers, "Content-Type: " + c.type) << c.path;
    EXPECT_EQ(served->body, c.body) << c.path;
  }
  // Requests for another origin are not ours to answer.
  EXPECT_FALSE(view.request("https://example.com/index.html"));
  // This address begins with the full text of the page's origin, so it shows that the host is
  // compared to its end.
  EXPECT_FALSE(view.request("velune-desk://localhost.evil/index.html"));
}

TEST_F(DeskWindowTest, BridgeAnswersThePageAndRefusesEveryOtherSender) {
  stand_in::WebView& view = open();
  // A request is "r", a number, a colon and a JSON object. The number comes back behind the "a" of
  // the answer, which is how the page can match the two.
  view.post_from_page(kPage, R"(r7:{"cmd":"get_workspace_cwd","args":{}})");
  ASSERT_EQ(submitted.size(), 1u);
  EXPECT_EQ(submitted[0].name, "get_workspace_cwd");
  EXPECT_EQ(submitted[0].args, json::object());

  // The answer comes from another thread, through the UI thread's one road.
  std::thread([answer = submitted[0].answer] { answer(R"({"ok":"C:\\work"})"); }).join();
  // An answer given on another thread has to travel through the message queue, so it appears only
  // once this thread pumps.
  ASSERT_TRUE(pump_until([&] { return !answers(view).empty(); }));
  EXPECT_EQ(answers(view), std::vector<std::string>{R"(a7:{"ok":"C:\\work"})"});

  // Senders that are not the page's own top-level document reach nothing, and neither do
  // messages that are not requests.
  const std::array<std::pair<std::string, std::string>, 6> refused{{
      {"https://example.com/", R"(r8:{"cmd":"get_workspace_cwd","args":{}})"},
      {"velune-desk://localhost.evil/", R"(r9:{"cmd":"get_workspace_cwd","args":{}})"},
      {"about:blank", R"(r10:{"cmd":"get_workspace_cwd","args":{}})"},
      {kPage, R"(x11:{"cmd":"get_workspace_cwd","args":{}})"},
      {kPage, R"(r:{"cmd":"get_workspace_cwd","args":{}})"},
      {kPage, R"(r1x:{"cmd":"get_workspace_cwd","args":{}})"},
  }};
  // The first three rows have a wrong sender; the last three have a wrong shape: another letter,
  // no number, and a letter inside the number. The counts below staying at one shows that they are
  // dropped without even a refusal.
  for (const auto& [source, message] : refused) view.post_from_page(source, message);
  EXPECT_EQ(submitted.size(), 1u);
  EXPECT_EQ(answers(view).size(), 1u);

  // The page's own requests that the core refuses are answered with the refusal.
  view.post_from_page(kPage, R"(r12:{"cmd":"app.exit","args":{}})");
  // The body is not JSON but the number before it can be read, so there is a request to answer.
  // Both refusals are posted during the call, hence no pumping before they are read.
  view.post_from_page(kPage, R"(r13:not json)");
  const auto all = answers(view);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_TRUE(all[1].starts_with(R"(a12:{"err":)")) << all[1];
  EXPECT_TRUE(all[2].starts_with(R"(a13:{"err":)")) << all[2];
}

// Both documents number their request 1, so the number alone cannot tell a late answer from a
// fresh one. The late one is given first, and without the check on the document it would be posted
// as the answer to the new request.
TEST_F(DeskWindowTest, AnAnswerForAnEarlierDocumentIsNotGivenToTheNextOne) {
  stand_in::WebView& view = open();
  view.post_from_page(kPage, R"(r1:{"cmd":"run_velune_doctor","args":{}})");
  ASSERT_EQ(submitted.size(), 1u);
  ASSERT_TRUE(view.navigate(kPage, false));  // a reload
  submitted[0].answer(R"({"ok":"late"})");
  view.post_from_page(kPage, R"(r1:{"cmd":"get_workspace_cwd","args":{}})");
  ASSERT_EQ(submitted.size(), 2u);
  submitted[1].answer(R"({"ok":"fresh"})");
  ASSERT_TRUE(pump_until([&] { return !answers(view).empty(); }));
  // Runs whatever is still queued, so that a late answer lagging behind the fresh one would be
  // caught by the comparison.
  ui.run_pending();
  EXPECT_EQ(answers(view), std::vector<std::string>{R"(a1:{"ok":"fresh"})"});
}

// Three things must hold for a link to open outside: a user started it, it is a web address, and
// it was aimed at the top-level page. A frame may load the page's own origin and is otherwise
// refused.
TEST_F(DeskWindowTest, NavigationStaysOnThePageAndUsersLinksOpenOutside) {
  stand_in::WebView& view = open();
  struct Case {
    std::string uri;
    bool user;
    bool frame;
    bool allowed;
    bool opened_outside;
  };
  const Case cases[] = {
      {kPage + "settings", false, false, true, false},
      {"https://example.com/", true, false, false, true},
      {"https://example.com/", false, false, false, false},
      {"file:///C:/Windows/win.ini", true, false, false, false},
      {"velune-desk://localhost.evil/", true, false, false, false},
      {"javascript:alert(1)", true, false, false, false},
      {kPage + "frame.html", false, true, true, false},
      {"https://example.com/ad", false, true, false, false},
      {"data:text/html,<p>", false, true, false, false},
  };
  for (const Case& c : cases) {
    opened.clear();
    // A refused load and one handed to the browser both report false here; the list of opened
    // links is what tells them apart.
    EXPECT_EQ(view.navigate(c.uri, c.user, c.frame), c.allowed) << c.uri;
    EXPECT_EQ(opened.size(), c.opened_outside ? 1u : 0u) << c.uri;
    if (c.opened_outside && !opened.empty()) EXPECT_EQ(opened[0], c.uri);
  }
}

// The three window requests give the same result whether or not a link is opened, so the recorded
// links carry the real check: one entry after the first call and still one after the script's
// popup and the file address.
TEST_F(DeskWindowTest, NoNewWindowPermissionOrDownload) {
  stand_in::WebView& view = open();
  EXPECT_TRUE(view.open_window("https://example.com/docs", true));
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/docs"});
  EXPECT_TRUE(view.open_window("https://example.com/popup", false));
  EXPECT_TRUE(view.open_window("file:///C:/", true));
  EXPECT_EQ(opened.size(), 1u) << "only a user's link to the web leaves the window";

  for (const auto kind :
       {COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, COREWEBVIEW2_PERMISSION_KIND_CAMERA,
        COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION, COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ}) {
    EXPECT_EQ(view.ask_permission(kind), COREWEBVIEW2_PERMISSION_STATE_DENY) << kind;
  }
  // The download asked for is one of the page's own assets, so being on the own origin earns no
  // exception.
  EXPECT_TRUE(view.start_download(std::string(kAppOrigin) + "/assets/index-b2.js"));
}

// The operation is answered within the call, without a command being submitted or the queue being
// pumped. Success has no value to return and is sent as null.
TEST_F(DeskWindowTest, TheShellOpenOperationUsesTheSameAllowList) {
  stand_in::WebView& view = open();
  view.post_from_page(kPage, R"(r1:{"cmd":"link.open","args":{"url":"https://x.org"}})");
  view.post_from_page(kPage, R"(r2:{"cmd":"link.open","args":{"url":"file:///C:/"}})");
  EXPECT_EQ(opened, std::vector<std::string>{"https://x.org"});
  const auto all = answers(view);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0], R"(a1:{"ok":null})");
  EXPECT_TRUE(all[1].starts_with(R"(a2:{"err":)")) << all[1];
}

// Follows the flow control: one batch is sent, later events collect, and the page's "d" message
// releases them together as the next batch.
TEST_F(DeskWindowTest, EventsReachThePageInOrderOneBatchAtATime) {
  stand_in::WebView& view = open();
  view.post_from_page(kPage,
                      R"(r1:{"cmd":"event.listen","args":{"event":"terminal-output","handler":4,)"
                      R"("acknowledges":true}})");
  ASSERT_EQ(answers(view).size(), 1u);
  const auto batches = [&] {
    std::vector<std::string> out;
    for (const auto& message : view.posted) {
      if (message.starts_with("e")) out.push_back(message.substr(1));
    }
    return out;
  };

  flow.emit_output(TerminalOutput{"stdout", "one", 1});
  ASSERT_TRUE(pump_until([&] { return batches().size() == 1; }));
  // The next batch waits until the page has handled this one.
  // Two streams, so that the flow does not join them into one envelope.
  flow.emit_output(TerminalOutput{"stdout", "two", 1});
  flow.emit_output(TerminalOutput{"stderr", "three", 1});
  // Gives the window the chance to send the waiting events too early; the count of one below then
  // means something.
  ui.run_pending();
  EXPECT_EQ(batches().size(), 1u);
  view.post_from_page("https://example.com/", "d");  // not the page: changes nothing
  EXPECT_EQ(batches().size(), 1u);
  view.post_from_page(kPage, "d");
  // The next batch goes out while "d" is being handled, so it is there without pumping.
  ASSERT_EQ(batches().size(), 2u);

  const json first = json::parse(batches()[0]);
  const json second = json::parse(batches()[1]);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0]["handler"], 4);
  EXPECT_EQ(first[0]["payload"]["data"], "one");
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0]["payload"]["data"], "two");
  EXPECT_EQ(second[1]["payload"]["data"], "three");
  // The units equal the characters sent: 3 for "one", 3 for "two" and 5 for "three". The "d"
  // message released the next batch but gave none of them back, so acknowledging output is a
  // separate step from finishing a batch.
  EXPECT_EQ(flow.outstanding_units(), 11u) << "held until the page acknowledges";
}

// The page listens as its scripts start, before its load has finished: what comes then is
// delivered at once, not only with the next event after the load.
TEST_F(DeskWindowTest, EventsForAPageStillLoadingAreDeliveredAtOnce) {
  // Must be set before the window opens, since opening starts the navigation whose completion is
  // to be held back.
  runtime.environment->hold_completions = true;
  stand_in::WebView& view = open();
  EXPECT_FALSE(window->page_loaded());
  view.post_from_page(
      kPage, R"(r1:{"cmd":"event.listen","args":{"event":"terminal-output","handler":4}})");
  flow.emit_output(TerminalOutput{"stdout", "early", 1});
  ASSERT_TRUE(pump_until([&] {
    return std::any_of(view.posted.begin(), view.posted.end(),
                       [](const std::string& m) { return m.starts_with("e"); });
  }));
  // The event has already arrived by now, so its delivery cannot have been triggered by the load
  // finishing.
  view.complete_navigation();
  EXPECT_TRUE(window->page_loaded());
}

// Fails the start at three successive stages: the factory call, the environment's completion and
// the controller's creation. In all of them open still returns true and the failure is read from
// startup_error, so callers must look at both.
TEST(DeskWindowStart, FailsNamingWebView2WhenNoEnvironmentComes) {
  struct Case {
    const char* what;
    HRESULT factory;
    HRESULT completion;
    HRESULT controller;
  };
  const Case cases[] = {
      {"the factory refuses", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), S_OK, S_OK},
      {"the environment fails later", S_OK, E_FAIL, S_OK},
      {"the controller fails", S_OK, S_OK, E_ACCESSDENIED},
  };
  const AppContext context = test_context();
  for (const Case& c : cases) {
    stand_in::Runtime runtime;
    runtime.factory_result = c.factory;
    runtime.completion = c.completion;
    runtime.environment->controller_result = c.controller;
    // Declared before the window so that they outlive it when each pass ends.
    UiThread ui;
    EventFlow flow;
    WindowServices services;
    services.environment = runtime.factory();
    DeskWindow window(context, flow, ui, services);
    ASSERT_TRUE(window.open()) << c.what;
    ASSERT_TRUE(window.startup_error()) << c.what;
    EXPECT_NE(window.startup_error()->find("WebView2"), std::string::npos)
        << c.what << ": " << *window.startup_error();
    EXPECT_EQ(window.handle(), nullptr) << c.what << ": the window is gone";
    // The window's going ends the loop.
    MSG message{};
    EXPECT_TRUE(pump_until([&] {
      // Takes the quit message off the queue as well as looking for it; left there, it would
      // satisfy the next row's check before that row's window had ended.
      return PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
    })) << c.what;
  }

  // No factory at all (the loader could not be loaded).
  UiThread ui;
  EventFlow flow;
  // Default services carry no environment factory, and this is reported the same way as a factory
  // that fails.
  DeskWindow window(context, flow, ui, WindowServices{});
  ASSERT_TRUE(window.open());
  ASSERT_TRUE(window.startup_error());
  EXPECT_NE(window.startup_error()->find("WebView2"), std::string::npos);
}

TEST(DeskWindowLoader, AFolderWithoutTheLoaderIsAStartUpErrorNamingWebView2) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  // The failure comes back as a value with a text, not as an exception, so it can be shown like
  // the other start-up errors.
  const auto factory = loader_environment_factory(std::filesystem::path(temp) / L"no-loader-here");
  ASSERT_FALSE(factory);
  EXPECT_NE(factory.error().find("WebView2"), std::string::npos) << factory.error();
}

// The name is visible to other processes, so the process id keeps test runs side by side from
// taking each other for an earlier instance.
std::wstring unique_instance_name() {
  return L"velune-desk-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(GetTickCount64());
}

TEST(SingleInstanceTest, ALaterStartHandsOverAndTheFirstIsAskedToComeToTheFront) {
  const std::wstring name = unique_instance_name();
  SingleInstance first(name);
  ASSERT_FALSE(first.elsewhere());
  ASSERT_NE(first.activation(), nullptr);
  // A wait of zero just polls: nothing has asked the first instance to come forward yet.
  EXPECT_EQ(WaitForSingleObject(first.activation(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  {
    // Creating the second object is all it takes to signal the first; the signal is still there
    // after the second has gone.
    SingleInstance second(name);
    EXPECT_TRUE(second.elsewhere());
  }
  EXPECT_EQ(WaitForSingleObject(first.activation(), 0), WAIT_OBJECT_0);

  // A start that hands over answers a normal end before any web view is asked for.
  stand_in::Runtime runtime;
  UiThread ui;
  EventFlow flow;
  WindowServices services;
  services.environment = runtime.factory();
  bool started = false;
  // The first instance still holds the name, so this call must return early. The factory count of
  // zero and the untouched flag show that it stopped before either was used.
  const RunOutcome outcome =
      run_window(test_context(), flow, ui, services, name, [&] { started = true; });
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(runtime.factory_calls, 0);
  EXPECT_FALSE(started) << "the first screen's queries start only in the first instance";
  EXPECT_EQ(WaitForSingleObject(first.activation(), 0), WAIT_OBJECT_0);
}

TEST(SingleInstanceTest, TheNameIsFreeAgainOnceTheFirstHasGoneOrGivenItUp) {
  const std::wstring name = unique_instance_name();
  { SingleInstance first(name); }
  // The earlier instance ended with its block, so the name must go with the object and leave
  // nothing behind that looks like a running copy.
  SingleInstance again(name);
  EXPECT_FALSE(again.elsewhere());
  // The object itself stays alive here, so the next check shows that release gives up the name
  // without waiting for the destructor.
  again.release();  // as a restart does before starting its new copy
  SingleInstance restarted(name);
  EXPECT_FALSE(restarted.elsewhere());
}

TEST(UiThreadTest, RunsWorkFromOtherThreadsInTheOrderPosted) {
  UiThread ui;
  std::vector<int> ran;
  std::thread([&] {
    // The number is captured by value because the loop changes it before the work runs. The vector
    // needs no lock: it is touched only by the work, which runs on the pumping thread, and by the
    // checks there.
    for (int i = 0; i < 100; ++i) ui.post([&ran, i] { ran.push_back(i); });
  }).join();
  ASSERT_TRUE(pump_until([&] { return ran.size() == 100; }));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(ran[i], i);
}

}  // namespace
}  // namespace velune::shell::win32
