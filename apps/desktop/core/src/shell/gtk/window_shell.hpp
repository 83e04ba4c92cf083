#pragma once
// The window shell, as the start-up routine sees it: no GTK or WebKit type appears here.

#include <memory>
#include <string>

#include "shell/bridge/app_context.hpp"

namespace velune::shell {

struct RunOutcome {
  bool ok = false;           // the window was closed: a normal end
  bool gtk_started = false;  // GTK could open the display
  std::string error;         // the start-up error as the shell words it
};

// The GTK window over the core: it builds the core with its event flow, makes the window,
// loads the page, hands the page's requests to the core and the core's events to the page.
class WindowShell {
 public:
  // Builds the core; its threads start here.
  explicit WindowShell(bool automation);
  ~WindowShell();
  WindowShell(const WindowShell&) = delete;
  WindowShell& operator=(const WindowShell&) = delete;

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
