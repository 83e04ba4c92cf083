// WebDriver support: built only with the VELUNE_DESK_AUTOMATION option, active only when
// VELUNE_DESK_AUTOMATION=1.
#include <cstdio>

#include "build_info.hpp"
#include "shell/gtk/shell_state.hpp"
#include "shell/gtk/webkit_ptr.hpp"

namespace velune::shell {

namespace {

// Hands the driver the view that already exists instead of making one. The field is read when the
// driver asks, so the view may be set after the signals are connected.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<ShellState*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  const ApplicationInfoPtr info(webkit_application_info_new());
  // The driver matches the session's browserName against this name.
  webkit_application_info_set_name(info.get(), build_info::package_name);
  // The zeros stand for whatever sscanf cannot read: a version "1.4" would be reported as 1.4.0.
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(build_info::version, "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info.get(), static_cast<guint64>(major),
                                      static_cast<guint64>(minor), static_cast<guint64>(micro));
  webkit_automation_session_set_application_info(session, info.get());
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}

}  // namespace

// The signal keeps a bare pointer to the state, and each session's handler receives the same one,
// so the state must outlive the web context and its sessions.
void install_automation(WebKitWebContext* web_context, ShellState& state) {
  webkit_web_context_set_automation_allowed(web_context, TRUE);
  g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), &state);
}

}  // namespace velune::shell
