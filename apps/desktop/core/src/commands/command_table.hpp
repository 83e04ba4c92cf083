#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "commands/command_result.hpp"
#include "common/app_handle.hpp"
#include "common/json.hpp"
#include "terminal/terminal_state.hpp"

namespace velune {

// What the command layer supplies besides the page's arguments.
struct CommandContext {
  AppHandle& app;
  TerminalState& terminal;
};

// Where a command runs (Dispatcher): the state it touches, or none. Commands on the same lane
// run one at a time in arrival order; lanes never wait for each other, so a command that waits
// on a child process or the network holds only the commands of its own lane.
enum class Lane {
  terminal,   // the embedded session: its own thread, which runs nothing else
  settings,   // the CLI's settings files
  profiles,   // the assistant's profile store and keys
  workspace,  // the stored workspace and its listing
  cli,        // the CLI's installation, which its maintenance runs check and change
  control,    // acts on running commands (stopping a chat): never waits behind them
  free,       // no shared state: starts at once on a worker of its own
  chat,       // the assistant's chats: kChatWorkers at once, a further one waits for a worker
};

struct CommandSpec {
  std::string_view name;
  Lane lane;
  // Decodes the arguments (refusing the call on the first bad one), then runs the command.
  CommandResult (*run)(CommandContext& context, const json& args);
};

// The commands the page may call, in the order of commands.json.
std::span<const CommandSpec> command_table();

// What the page's first screen asks for as it starts (page/src/api/load-desk-data.ts), all
// reads without arguments. The core runs them while the window starts
// (Core::warm_first_screen), so the CLI runs and the two requests among them are ready by the
// time the page asks instead of beginning then.
std::span<const std::string_view> first_screen_queries();

// Exact, case-sensitive lookup.
const CommandSpec* find_command(std::string_view name);

// Looks the command up and runs it on the calling thread.
CommandResult call_command(CommandContext& context, std::string_view name, const json& args);

}  // namespace velune
