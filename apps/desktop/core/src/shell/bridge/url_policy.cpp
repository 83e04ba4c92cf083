/*
 * Decides which addresses count as the page's own and what happens to the others. The origin
 * checks read one flag, so use_dev_server moves navigation, responses and the script pattern
 * together. decide_navigation judges a requested load, response_allowed a response, and route_of
 * sorts request names.
 */
#include "shell/bridge/url_policy.hpp"

#include <array>

namespace velune::shell {

namespace {

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool starts_with_then_word(std::string_view url, std::string_view prefix) {
  return url.size() > prefix.size() && url.starts_with(prefix) && is_word_char(url[prefix.size()]);
}

bool is_same_document_blank(std::string_view uri) {
  return uri == "about:blank" || uri == "about:srcdoc";
}

bool g_dev_server = false;

}  // namespace

std::string_view page_origin() {
  return g_dev_server ? kDevServerOrigin : kAppOrigin;
}

void use_dev_server(bool on) {
  g_dev_server = on;
}

std::string app_url(std::string_view path) {
  return std::string(page_origin()) + std::string(path);
}

std::string script_url_pattern() {
  std::string_view origin = page_origin();
  // Searching from the host skips the scheme's own colon. For the development origin host is 7 and
  // port 16, so ":1420" is cut off.
  const std::size_t host = origin.find("://") + 3;
  if (const std::size_t port = origin.find(':', host); port != std::string_view::npos) {
    origin = origin.substr(0, port);
  }
  return std::string(origin) + "/*";
}

bool is_app_uri(std::string_view uri) {
  const std::string_view origin = page_origin();
  if (!uri.starts_with(origin)) return false;
  if (uri.size() == origin.size()) return true;
  // Rules out longer ports: 14200 starts with 1420, but the next character is '0', so the URI is
  // not ours.
  const char next = uri[origin.size()];
  return next == '/' || next == '?' || next == '#';
}

bool is_web_url(std::string_view url) {
  return starts_with_then_word(url, "http://") || starts_with_then_word(url, "https://");
}

bool is_openable_url(std::string_view url) {
  return is_web_url(url) || starts_with_then_word(url, "mailto:") ||
         starts_with_then_word(url, "tel:");
}

NavigationVerdict decide_navigation(const NavigationRequest& request, bool automation) {
  if (is_app_uri(request.uri) || is_same_document_blank(request.uri)) {
    return NavigationVerdict::allow;
  }
  // Tested before automation, so a click on a web link goes to the system browser even under a
  // driver.
  const bool by_user = request.kind == NavigationKind::link_clicked || request.user_gesture;
  if (by_user) {
    return is_web_url(request.uri) ? NavigationVerdict::open_externally : NavigationVerdict::refuse;
  }
  if (automation && request.kind == NavigationKind::other) return NavigationVerdict::allow;
  return NavigationVerdict::refuse;
}

bool response_allowed(std::string_view uri, bool main_frame, bool automation) {
  if (is_app_uri(uri) || is_same_document_blank(uri)) return true;
  // decide_navigation is not told the frame, so an automated load into a sub-frame can pass there
  // and is stopped here.
  return automation && main_frame;
}

Route route_of(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, Route>, 5> kGranted{{
      {"event.listen", Route::event_listen},
      {"event.unlisten", Route::event_unlisten},
      {"event.ack", Route::event_ack},
      {"link.open", Route::link_open},
      {"app.restart", Route::app_restart},
  }};
  // Dotted names must match an entry whole: "event.listen.x" is refused.
  if (name.find('.') == std::string_view::npos) return Route::command;
  for (const auto& [granted, route] : kGranted) {
    if (name == granted) return route;
  }
  return Route::refused;
}

std::string refused_text(std::string_view name) {
  return std::string(name) + " not allowed";
}

}  // namespace velune::shell
