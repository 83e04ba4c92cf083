// bench-window: a bare GTK 3 + WebKitGTK window, 1280x800 like the application's, with the
// application's own web view settings and nothing else. The floor the window benchmarks compare
// against; other benchmarks load their pages in it.
//
//   bench-window [--echo-handler | --bridge-echo] [--automation] [--timeout SECONDS] URL
//   bench-window --print-policy      prints the acceleration policy a window here would use
//
// A page reports through window.webkit.messageHandlers.bench.postMessage(anyJson): each message
// is printed as "RESULT <json>" on stdout; a message {"quit": true} closes the window.
// --echo-handler registers "veluneDesk", a script message handler with reply like the
// application's, which answers every message at once with the message itself.
// --bridge-echo injects the application's two bridge scripts and registers the handler in the
// bridge's script world, answering every request at once with a null answer the way the
// application answers: the bridge's relay between its two script worlds without the core behind
// it.
// --automation lets WebKitWebDriver drive the window as the application's automation mode does
// (browserName "bench-window"), so that what automation costs can be measured on the floor too;
// like the application, it then keeps WebKit's default policy unless
// VELUNE_DESK_HARDWARE_ACCELERATION says otherwise.
// Exit status: 0 when the window closed or a page asked to quit, 2 on bad arguments, 3 when the
// page failed to load, 4 when --timeout ran out.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "shell/bridge/bridge_protocol.hpp"
#include "shell/bridge/bridge_script.hpp"
#include "shell/gtk/web_view_settings.hpp"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 800;

struct Options {
  std::string url;
  bool echo_handler = false;
  bool bridge_echo = false;
  gboolean automation = FALSE;
  bool print_policy = false;
  unsigned timeout_seconds = 0;
};

int g_status = 0;
WebKitWebView* g_view = nullptr;

void finish(int status) {
  g_status = status;
  gtk_main_quit();
}

bool parse_options(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--echo-handler") == 0) {
      options.echo_handler = true;
    } else if (std::strcmp(argv[i], "--bridge-echo") == 0) {
      options.bridge_echo = true;
    } else if (std::strcmp(argv[i], "--print-policy") == 0) {
      options.print_policy = true;
    } else if (std::strcmp(argv[i], "--automation") == 0) {
      options.automation = TRUE;
    } else if (std::strcmp(argv[i], "--timeout") == 0 && i + 1 < argc) {
      options.timeout_seconds = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else if (argv[i][0] != '-' && options.url.empty()) {
      options.url = argv[i];
    } else {
      return false;
    }
  }
  // Both name the application's handler.
  if (options.echo_handler && options.bridge_echo) return false;
  return options.print_policy || !options.url.empty();
}

bool asks_to_quit(JSCValue* value) {
  if (!jsc_value_is_object(value) || jsc_value_is_array(value)) return false;
  JSCValue* quit = jsc_value_object_get_property(value, "quit");
  const bool yes = quit && jsc_value_is_boolean(quit) && jsc_value_to_boolean(quit);
  if (quit) g_object_unref(quit);
  return yes;
}

void on_bench_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  gchar* json = jsc_value_to_json(value, 0);
  std::printf("RESULT %s\n", json ? json : "null");
  std::fflush(stdout);
  g_free(json);
  if (asks_to_quit(value)) finish(0);
}

gboolean on_echo_message(WebKitUserContentManager*, JSCValue* value,
                         WebKitScriptMessageReply* reply, gpointer) {
  webkit_script_message_reply_return_value(reply, value);
  return TRUE;
}

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply* reply,
                           gpointer) {
  static const std::string null_answer = velune::shell::answer_text(velune::ordered_json(nullptr));
  webkit_script_message_reply_return_error_message(reply, null_answer.c_str());
  return TRUE;
}

// The application's handler name, answered by `on_message` in `world` (null: the page's own).
void register_reply_handler(WebKitUserContentManager* manager, GCallback on_message,
                            const char* world) {
  const char* name = velune::shell::kMessageHandler;
  const std::string signal = std::string("script-message-with-reply-received::") + name;
  g_signal_connect(manager, signal.c_str(), on_message, nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, name, world);
}

// The application's two bridge halves, each in its own world, and the handler in the bridge's.
void add_bridge(WebKitUserContentManager* manager) {
  namespace shell = velune::shell;
  constexpr auto frames = WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
  constexpr auto time = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
  WebKitUserScript* world = webkit_user_script_new_for_world(
      shell::bridge_world_script().c_str(), frames, time, shell::kScriptWorld, nullptr, nullptr);
  WebKitUserScript* page =
      webkit_user_script_new(shell::bridge_script().c_str(), frames, time, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, world);
  webkit_user_content_manager_add_script(manager, page);
  webkit_user_script_unref(world);
  webkit_user_script_unref(page);
  register_reply_handler(manager, G_CALLBACK(on_bridge_message), shell::kScriptWorld);
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return FALSE;
  std::fprintf(stderr, "bench-window: %s did not load: %s\n", uri, error ? error->message : "?");
  finish(3);
  return TRUE;
}

gboolean on_timeout(gpointer) {
  std::fprintf(stderr, "bench-window: timed out\n");
  finish(4);
  return G_SOURCE_REMOVE;
}

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer) {
  return g_view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "bench-window");
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), nullptr);
}

WebKitUserContentManager* make_content_manager(const Options& options) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  g_signal_connect(manager, "script-message-received::bench", G_CALLBACK(on_bench_message),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler(manager, "bench");
  if (options.bridge_echo) add_bridge(manager);
  if (options.echo_handler) register_reply_handler(manager, G_CALLBACK(on_echo_message), nullptr);
  return manager;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse_options(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: bench-window [--echo-handler | --bridge-echo] [--automation]\n"
                 "                    [--timeout SECONDS] URL\n"
                 "       bench-window --print-policy\n");
    return 2;
  }
  namespace shell = velune::shell;
  const shell::AccelerationPolicy policy =
      shell::choose_acceleration(shell::probe_render_facts(options.automation));
  if (options.print_policy) {
    std::printf("%s\n", shell::policy_name(policy));
    return 0;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "bench-window: cannot open display\n");
    return 2;
  }
  WebKitWebContext* context = shell::make_web_context();
  if (options.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
  }
  WebKitUserContentManager* manager = make_content_manager(options);
  WebKitSettings* settings = shell::make_view_settings(policy);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", manager, "settings",
      settings, "is-controlled-by-automation", options.automation, nullptr));
  g_view = view;
  g_object_unref(settings);
  g_object_unref(manager);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bench-window");
  gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  if (options.timeout_seconds > 0) {
    g_timeout_add_seconds(options.timeout_seconds, on_timeout, nullptr);
  }

  std::fprintf(stderr, "bench-window: hardware acceleration %s\n", shell::policy_name(policy));
  webkit_web_view_load_uri(view, options.url.c_str());
  gtk_widget_show_all(window);
  gtk_main();
  g_object_unref(context);
  return g_status;
}
