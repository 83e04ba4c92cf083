#pragma once
// The maintenance commands' tests share this fixture.

#include <filesystem>

#include "commands/command_table.hpp"
#include "support/test_env.hpp"

namespace velune {

// The maintenance commands through the command table, as the page calls them.
class Maintenance : public testing::SandboxTest {
 protected:
  CommandResult call(const char* name) {
    AppHandle app{m_events, std::nullopt, std::nullopt, std::filesystem::path()};
    CommandContext context{app, m_terminal};
    return call_command(context, name, json::object());
  }

  NullEventSink m_events;
  TerminalState m_terminal;
};

}  // namespace velune
