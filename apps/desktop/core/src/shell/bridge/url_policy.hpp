#pragma once
// Which addresses the page may load, open or reach the bridge from, and which plugin operations
// the page may call.

#include <string>
#include <string_view>

namespace velune::shell {

// The page is served under a custom scheme registered as secure and CORS-enabled.
inline constexpr std::string_view kAppScheme = "velune-desk";
inline constexpr std::string_view kAppOrigin = "velune-desk://localhost";

// The page's development server (./scripts/dev), trusted only by a development build that was
// started for it.
inline constexpr std::string_view kDevServerOrigin = "http://127.0.0.1:1420";

// Where the page comes from: kAppOrigin, or kDevServerOrigin after use_dev_server(true). Set
// once at start-up, before any thread starts; the two are never trusted together.
std::string_view page_origin();
void use_dev_server(bool on);

// page_origin() + path.
std::string app_url(std::string_view path = "/");

// The page's URIs as a user-script pattern, "<scheme>://<host>/*": the engine's patterns name
// no port, so the development server's port is left out (the navigation policy keeps the top
// frame on the page's own origin, port included).
std::string script_url_pattern();

// A URI of the page's own origin (not merely one that starts with the same letters).
bool is_app_uri(std::string_view uri);

// What the shell's open operation accepts: "http://", "https://", "mailto:" or "tel:" followed
// by a word character.
bool is_openable_url(std::string_view url);

// "http://" or "https://" followed by a word character.
bool is_web_url(std::string_view url);

enum class NavigationKind { link_clicked, form, back_forward, reload, other };

struct NavigationRequest {
  std::string_view uri;
  NavigationKind kind = NavigationKind::other;
  bool user_gesture = false;
};

enum class NavigationVerdict { allow, refuse, open_externally };

// Frames (sub-frames too) stay on the page's own origin. A user's step towards a web address
// opens the system browser instead. Under automation the driver's own loads go through, and
// `response_allowed` keeps sub-frames from showing what they fetched.
NavigationVerdict decide_navigation(const NavigationRequest& request, bool automation);

bool response_allowed(std::string_view uri, bool main_frame, bool automation);

// Page requests: a command of the table, or one of the bridge's own operations, which are named
// "<facility>.<operation>" (command names never hold a dot): "event.listen", "event.unlisten",
// "event.ack", "link.open" and "app.restart".
enum class Route {
  command,
  event_listen,
  event_unlisten,
  event_ack,
  link_open,
  app_restart,
  refused,
};

// Any other operation ("app.exit", "program.run", …) is refused; every name without a dot goes
// to the command table.
Route route_of(std::string_view name);

std::string refused_text(std::string_view name);

}  // namespace velune::shell
