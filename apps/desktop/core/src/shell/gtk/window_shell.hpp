#pragma once
// The window shell, as the start-up routine sees it: no GTK or WebKit type appears here.

#include <memory>
#include <string>
#include <vector>

#include "shell/bridge/app_context.hpp"
#include "terminal/terminal_state.hpp"

namespace velune::shell {

// A plugin of the window shell: its name and the scripts it adds to the page. Which of its
// operations the page may call is the capability's business (route_of).
struct Plugin {
  std::string name;
  std::vector<std::string> scripts;
};

// Opens links with the system (plugin:shell|open); its execute and spawn are refused. The
// process operations (plugin:process|restart allowed, exit refused) add no script to the page,
// so route_of alone decides them and they need no Plugin entry.
Plugin shell_plugin();

struct RunOutcome {
  bool ok = false;           // the window was closed: a normal end
  bool gtk_started = false;  // GTK could open the display
  std::string error;         // the start-up error as the shell words it
};

class AppBuilder {
 public:
  explicit AppBuilder(bool automation);
  ~AppBuilder();
  AppBuilder(const AppBuilder&) = delete;
  AppBuilder& operator=(const AppBuilder&) = delete;

  // The terminal session state the commands act on; kept until shutdown().
  AppBuilder& hold_terminal_state(std::unique_ptr<TerminalState> terminal);
  // Adds the plugin's scripts to the page.
  AppBuilder& add_plugin_scripts(Plugin plugin);
  // Builds the dispatcher that runs the page's commands from the command table.
  AppBuilder& route_commands();

  // Opens the window and runs the event loop until it is closed; returns early when start-up
  // fails.
  RunOutcome run(const AppContext& context);

  // After the loop: stops delivering events (releasing waiting emitters) and stops the
  // terminal session.
  void shutdown();

  struct Impl;

 private:
  std::unique_ptr<Impl> m_impl;
};

}  // namespace velune::shell
