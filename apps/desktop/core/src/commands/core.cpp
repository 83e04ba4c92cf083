#include "commands/core.hpp"

#include "cli/maintenance.hpp"
#include "commands/command_table.hpp"
#include "commands/dispatcher.hpp"
#include "common/app_handle.hpp"
#include "terminal/terminal_state.hpp"

namespace velune {

struct Core::Impl {
  Impl(EventSink& events, FolderChooser* folders) : app(make_app_handle(events)) {
    app.folders = folders;
  }

  AppHandle app;
  TerminalState terminal;
  // Declared last: destroyed first, so every call has finished before the session goes.
  Dispatcher dispatcher{CommandContext{app, terminal}};
};

Core::Core(EventSink& events, FolderChooser* folders)
    : m_impl(std::make_unique<Impl>(events, folders)) {}

Core::~Core() = default;

bool Core::submit(std::string name, json args, Reply reply) {
  return m_impl->dispatcher.submit(std::move(name), std::move(args), std::move(reply));
}

void Core::warm_first_screen() {
  m_impl->dispatcher.warm(first_screen_queries());
}

void Core::shutdown() {
  close_velune_terminal(m_impl->terminal);
  // A doctor, repair or update still running ends with the application, child processes and all.
  maintenance_runs().end_all();
}

}  // namespace velune
