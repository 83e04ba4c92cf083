#pragma once
// What the GTK side of the window shell shares between its signal handlers. Main thread only,
// except `flow`, which is thread-safe. Lives until the process ends.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/core.hpp"
#include "common/folder_chooser.hpp"
#include "common/gobject_ptr.hpp"
#include "shell/bridge/app_context.hpp"
#include "shell/bridge/event_flow.hpp"

namespace velune::shell {

struct ShellState;

// folder_chooser.cpp: the folder chooser the commands ask for, from any thread; its dialogs
// live on the main thread.
class GtkFolderChooser final : public FolderChooser {
 public:
  struct Open;
  void choose_folder(const std::string& start, Done done) override;
  // Main thread: the window the dialogs belong to.
  void attach(ShellState& state);
  // Main thread: the window goes; every open chooser answers nothing, and so do later ones.
  void close_all();
  // Main thread: one chooser was answered.
  void finish(Open* open, std::optional<std::string> chosen);

 private:
  void show(const std::string& start, Done done);

  ShellState* m_state = nullptr;  // main thread only, as the rest
  std::vector<Open*> m_open;
  bool m_closing = false;
};

struct ShellState {
  bool automation = false;
  const AppContext* context = nullptr;
  EventFlow* flow = nullptr;
  Core* core = nullptr;
  GtkFolderChooser* folders = nullptr;
  GtkApplication* application = nullptr;  // null when the session bus refused it

  WebKitWebView* view = nullptr;  // owned by the window
  GtkWidget* window = nullptr;
  bool page_loaded = false;  // the page finished loading once
  bool delivery_in_flight = false;
  std::size_t units_since_release = 0;  // terminal output delivered since the heap was trimmed
  guint release_source = 0;             // the pending trim once output has stopped
  std::optional<std::string> startup_error;
  GtkWidget* close_question = nullptr;  // while the window asks whether to close
  bool quit_when_done = false;          // close once the maintenance runs have ended
};

// scheme_handler.cpp
void install_asset_scheme(WebKitWebContext* web_context, ShellState& state);

// ipc_bridge.cpp: the user content manager with the bridge, the link script and the message
// handler.
GObjectPtr<WebKitUserContentManager> make_content_manager(ShellState& state);

// navigation.cpp
void install_navigation_policy(WebKitWebView* view, ShellState& state);
// Opens a URL with the desktop's handler (xdg-open when GIO has none); `done` gets the outcome
// on the main thread.
void open_external(std::string_view url, std::function<void(Status)> done);

// maintenance_close.cpp: closing the window while a doctor, repair or update runs asks first
// (wait for it, or end it and quit); a run that ends while the window is not focused is told by
// a desktop notification.
void install_maintenance_watch(ShellState& state);

// context_menu.cpp: the web view's menu, short and in Chinese.
void install_context_menu(WebKitWebView* view);

// event_delivery.cpp
void start_event_delivery(ShellState& state);

// automation.cpp
void install_automation(WebKitWebContext* web_context, ShellState& state);

// Re-executes this program with its arguments, then ends this instance.
void restart_application();

// single_instance.cpp
struct Instance {
  // Lives as long as the process, which ends right after the loop (GApplication objects are
  // not meant to be released while registered); null when the session bus refused it.
  GtkApplication* application = nullptr;
  bool elsewhere = false;  // another process shows the window and was asked to present it
};
// Registers the application id on the session bus. `separate` starts an instance of its own
// whatever else runs (automation: parallel test windows must not fold into one).
Instance claim_instance(const std::string& id, bool separate, ShellState& state);
// Gives up the application id, so that a new copy started now runs instead of activating this
// one.
void leave_instance();

}  // namespace velune::shell
