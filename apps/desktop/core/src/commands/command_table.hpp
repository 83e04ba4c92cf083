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

// command_thread: one at a time in arrival order; worker: the chat pool; control: quick
// commands that act on running ones and must never wait behind them.
enum class Execution { command_thread, worker, control };

struct CommandSpec {
  std::string_view name;
  Execution execution;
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
