// The start-up routine: prepares the environment, opens the window shell and runs it.
#include "lib.hpp"

#include <cstdio>
#include <cstdlib>

#include "shell/bridge/app_context.hpp"
#include "shell/bridge/environment.hpp"
#include "shell/bridge/startup_failure.hpp"
#include "shell/bridge/url_policy.hpp"
#include "shell/gtk/window_shell.hpp"

namespace velune {

namespace {

// Ends at once: a command may still run without a time limit, and joining it would keep the
// process alive after its window is gone.
[[noreturn]] void end_process(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

[[noreturn]] void report_startup_failure(const shell::RunOutcome& outcome) {
  const std::string message = shell::startup_failure_message(outcome.error);
  shell::write_startup_log(message);
  if (outcome.gtk_started) shell::show_startup_error(message);
  std::fprintf(stderr, "%s\n", message.c_str());
  end_process(1);
}

}  // namespace

void run_app() {
  const bool automation = shell::automation_requested();
  // Environment changes are safe only before GTK and the command threads start.
  shell::prepare_environment(automation);
  shell::use_dev_server(shell::dev_server_requested());

  shell::WindowShell window(automation);
  const shell::AppContext context = shell::build_context_or_exit(shell::embedded_assets());

  const shell::RunOutcome outcome = window.run(context);
  window.shutdown();
  if (outcome.ok) end_process(0);
  report_startup_failure(outcome);
}

}  // namespace velune
