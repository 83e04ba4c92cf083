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

// Opens links with the system (plugin:shell|open); its execute and spawn are refused.
Plugin shell_plugin();
// Restarts the application (plugin:process|restart); its exit is refused.
Plugin process_plugin();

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

  AppBuilder& manage(std::unique_ptr<TerminalState> terminal);
  AppBuilder& plugin(Plugin plugin);
  // Routes the page's commands to the command table through the dispatcher.
  AppBuilder& invoke_handler();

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
