// Where the page may go: frames stay on our origin, links to the web open in the system browser,
// and no new window is ever created.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "shell/bridge/url_policy.hpp"
#include "shell/gtk/shell_state.hpp"

namespace velune::shell {

namespace {

// Both a first form submission and a resubmission become NavigationKind::form. Types not named
// here, including any a later WebKit adds, fall to other.
NavigationKind kind_of(WebKitNavigationType type) {
  switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
      return NavigationKind::link_clicked;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
      return NavigationKind::form;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
      return NavigationKind::back_forward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
      return NavigationKind::reload;
    default:
      return NavigationKind::other;
  }
}

// Returning TRUE tells WebKit the decision has been made here, so each path calls use or ignore
// before it returns. A missing URI is judged as an empty string.
gboolean decide_navigation_policy(WebKitNavigationPolicyDecision* decision, ShellState& state) {
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(decision);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const NavigationRequest request{uri ? uri : "",
                                  kind_of(webkit_navigation_action_get_navigation_type(action)),
                                  webkit_navigation_action_is_user_gesture(action) != FALSE};
  switch (decide_navigation(request, state.automation)) {
    case NavigationVerdict::allow:
      webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
      return TRUE;
    case NavigationVerdict::open_externally:
      // The break leads to the ignore below, so the page stays where it is while the link opens
      // elsewhere. The empty callback drops the outcome of the launch.
      open_external(request.uri, [](Status) {});
      break;
    case NavigationVerdict::refuse:
      break;
  }
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  return TRUE;
}

// TRUE means the decision was settled here, and FALSE leaves it to WebKit's default handling. An
// allowed response therefore returns FALSE without touching the decision.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto& state = *static_cast<ShellState*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      return decide_navigation_policy(WEBKIT_NAVIGATION_POLICY_DECISION(decision), state);
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      // Links to the web with target="_blank" went to link.open already.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      const char* uri =
          webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
      const bool main_frame =
          webkit_response_policy_decision_is_main_frame_main_resource(response) != FALSE;
      if (response_allowed(uri ? uri : "", main_frame, state.automation)) return FALSE;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// A backstop: nothing makes a second view.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;
}

// Carries the URL and the callback through GIO's untyped user data. The URL is kept after the
// launch starts because the fallback needs it again.
struct OpenJob {
  std::string url;
  std::function<void(Status)> done;
};

Status open_with_xdg_open(const std::string& url) {
  return platform::launch_detached({"xdg-open", url});
}

// Owns the job from its first line, so both paths free it, and done runs once on either.
void on_launched(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<OpenJob> job(static_cast<OpenJob*>(data));
  GErrorPtr error;
  if (g_app_info_launch_default_for_uri_finish(result, error.out())) return job->done({});
  // Desktops without a GIO handler for the scheme often still have xdg-open.
  Status fallback = open_with_xdg_open(job->url);
  // When the fallback fails too, the caller gets GIO's error, not the one from xdg-open.
  job->done(fallback ? Status{} : make_error(error.message()));
}

// Splits the NUL-terminated arguments: "a\0-b\0" is 5 bytes, giving "a" from 0 and "-b" from 2,
// then start reaches 5 and the loop ends. Empty arguments are kept, and an unreadable file gives
// an empty list.
std::vector<std::string> own_command_line() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  for (std::size_t start = 0; start < all.size();) {
    const std::size_t end = all.find('\0', start);
    // Without a final NUL, end is npos and the oversized count is clamped by substr, so the last
    // argument is kept whole.
    args.push_back(all.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return args;
}

}  // namespace

void install_navigation_policy(WebKitWebView* view, ShellState& state) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &state);
  g_signal_connect(view, "create", G_CALLBACK(on_create), &state);
}

void open_external(std::string_view url, std::function<void(Status)> done) {
  auto job = std::make_unique<OpenJob>(OpenJob{std::string(url), std::move(done)});
  // Read before the call because argument evaluation order is unspecified: job->url beside
  // job.release() could go through a null pointer. Releasing does not move the string, so uri
  // stays valid.
  const char* uri = job->url.c_str();
  // on_launched takes the job back.
  g_app_info_launch_default_for_uri_async(uri, nullptr, nullptr, on_launched, job.release());
}

void restart_application() {
  // Comes before the launch, or the new copy could find the id still owned, activate this instance
  // and end.
  leave_instance();
  std::vector<std::string> args = own_command_line();
  GCharPtr exe(g_file_read_link("/proc/self/exe", nullptr));
  if (exe) {
    if (args.empty()) args.emplace_back(exe.get());
    // The file run is our own executable; the argument vector keeps our argv[0].
    (void)platform::launch_detached_as(exe.get(), args);
  }
  // Makes gtk_main() in WindowShell::run return, which then destroys the window.
  gtk_main_quit();
}

}  // namespace velune::shell
