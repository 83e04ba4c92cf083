// The window shell: GTK window, web view, web context; runs the event loop.
#include "shell/gtk/window_shell.hpp"

#include <cstdlib>
#include <optional>

#include "build_info.hpp"
#include "platform/memory.hpp"
#include "shell/bridge/url_policy.hpp"
#include "shell/gtk/shell_state.hpp"
#include "shell/gtk/web_view_settings.hpp"

namespace velune::shell {

struct WindowShell::Impl {
  explicit Impl(bool automation_on) : automation(automation_on) {}

  bool automation;
  EventFlow flow;  // built on the main thread, which delivers and never waits in emit()
  GtkFolderChooser folders;
  Core core{flow, &folders};
  ShellState state;
};

namespace {

std::string display_error() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!x11 || !*x11) && (!wayland || !*wayland)) {
    return "cannot open display: neither DISPLAY nor WAYLAND_DISPLAY is set";
  }
  return std::string("cannot open display: ") + (x11 && *x11 ? x11 : wayland);
}

const char* termination_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "it crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "it exceeded its memory limit";
    default:
      return "it was ended";
  }
}

void fail_start(ShellState& state, std::string error) {
  if (state.startup_error) return;
  state.startup_error = std::move(error);
  gtk_main_quit();
}

constexpr guint kTrimAfterLoadS = 3;

gboolean release_start_up_memory(gpointer) {
  platform::release_free_memory();
  return G_SOURCE_REMOVE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto& state = *static_cast<ShellState*>(data);
  if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_COMMITTED) {
    // A new document: the old page's listeners and what they held are gone.
    state.flow->reset();
  } else if (event == WEBKIT_LOAD_FINISHED) {
    const char* uri = webkit_web_view_get_uri(view);
    if (!uri || !is_app_uri(uri)) return;
    // Start-up's buffers (the assets served, the first screen's answers) are spread over the
    // threads' arenas; once the first screen is up they are handed back.
    if (!state.page_loaded)
      g_timeout_add_seconds(kTrimAfterLoadS, release_start_up_memory, nullptr);
    state.page_loaded = true;
  }
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  auto& state = *static_cast<ShellState*>(data);
  const bool refused =
      g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
  if (state.page_loaded || refused || !uri || !is_app_uri(uri)) return FALSE;
  fail_start(state, std::string("the page could not be loaded from ") + uri + ": " +
                        (error && error->message ? error->message : "unknown error"));
  return TRUE;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  auto& state = *static_cast<ShellState*>(data);
  state.flow->reset();
  if (!state.page_loaded) {
    return fail_start(state, std::string("the web content process ended during start-up: ") +
                                 termination_text(reason));
  }
  webkit_web_view_reload(view);
}

void on_view_close(WebKitWebView*, gpointer data) {
  auto& state = *static_cast<ShellState*>(data);
  if (state.window) gtk_widget_destroy(state.window);
}

void on_window_destroy(GtkWidget*, gpointer data) {
  static_cast<ShellState*>(data)->window = nullptr;
  gtk_main_quit();
}

WebKitWebView* make_view(ShellState& state, WebKitWebContext* web_context) {
  const GObjectPtr<WebKitUserContentManager> manager = make_content_manager(state);
  const GObjectPtr<WebKitSettings> settings(
      make_view_settings(choose_acceleration(probe_render_facts(state.automation))));
  // Under test the page's console goes to standard output, where the harness collects it.
  if (state.automation) {
    webkit_settings_set_enable_write_console_messages_to_stdout(settings.get(), TRUE);
  }
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                            "user-content-manager", manager.get(), "settings",
                                            settings.get(), "is-controlled-by-automation",
                                            state.automation ? TRUE : FALSE, nullptr));
  install_navigation_policy(view, state);
  install_context_menu(view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &state);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), &state);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &state);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), &state);
  return view;
}

GtkWidget* make_window(const WindowConfig& config, ShellState& state) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(window, config.label.c_str());
  gtk_window_set_role(GTK_WINDOW(window), config.label.c_str());
  gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
  GdkGeometry limits{};
  limits.min_width = config.min_width;
  limits.min_height = config.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_icon_name(GTK_WINDOW(window), build_info::package_name);
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroy), &state);
  return window;
}

}  // namespace

WindowShell::WindowShell(bool automation) : m_impl(std::make_unique<Impl>(automation)) {}

WindowShell::~WindowShell() = default;

RunOutcome WindowShell::run(const AppContext& context) {
  g_set_prgname(context.identity.package_name.c_str());
  g_set_application_name(context.identity.product_name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) return {false, false, display_error()};
  // Docks group the window under the desktop entry by this class (its StartupWMClass).
  gdk_set_program_class(context.identity.package_name.c_str());
  // GTK has set the locale and taken its startup id out of the environment, the last changes it
  // makes to either (prepare_environment() already dropped the one GtkApplication's start would).
  // The first screen's queries only read, so they start now: the CLI they run is a Node.js
  // program, whose start then overlaps the single-instance claim and the web context's. A start
  // that hands over to a running window ends without waiting for them.
  m_impl->core.warm_first_screen();

  ShellState& state = m_impl->state;
  state.automation = m_impl->automation;
  state.context = &context;
  state.flow = &m_impl->flow;
  state.core = &m_impl->core;
  state.folders = &m_impl->folders;
  const Instance instance = claim_instance(context.identity.identifier, state.automation, state);
  if (instance.elsewhere) return {true, true, ""};

  GObjectPtr<WebKitWebContext> web_context(make_web_context());
  install_asset_scheme(web_context.get(), state);
#if VELUNE_DESK_AUTOMATION
  if (state.automation) install_automation(web_context.get(), state);
#endif

  state.view = make_view(state, web_context.get());
  state.window = make_window(context.window, state);
  if (instance.application) {
    gtk_window_set_application(GTK_WINDOW(state.window), instance.application);
  }
  state.application = instance.application;
  m_impl->folders.attach(state);
  install_maintenance_watch(state);
  gtk_container_add(GTK_CONTAINER(state.window), GTK_WIDGET(state.view));
  start_event_delivery(state);
  webkit_web_view_load_uri(state.view, context.window.url.c_str());
  gtk_widget_show_all(state.window);
  gtk_main();

  if (state.window) {
    g_signal_handlers_disconnect_by_data(state.window, &state);
    gtk_widget_destroy(state.window);
  }
  if (state.startup_error) return {false, true, *state.startup_error};
  return {true, true, ""};
}

void WindowShell::shutdown() {
  m_impl->flow.close();
  m_impl->core.shutdown();
}

}  // namespace velune::shell
