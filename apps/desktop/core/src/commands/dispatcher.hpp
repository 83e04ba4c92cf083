#pragma once

#include <functional>
#include <string>

#include "commands/command_table.hpp"
#include "commands/executor.hpp"

namespace velune {

// Routes calls to the command thread (every synchronous command, in arrival order) or to the
// worker pool (assistant_chat). The caller's thread never runs a command.
class Dispatcher {
 public:
  // Called exactly once per call, on the thread that ran the command.
  using Reply = std::function<void(CommandResult)>;

  explicit Dispatcher(CommandContext context);
  ~Dispatcher();  // finishes every accepted call, then joins

  void submit(std::string name, json args, Reply reply);

 private:
  CommandContext m_context;
  Executor m_workers;         // declared first: destroyed last
  Executor m_command_thread;  // so queued chat calls finish after the synchronous ones
};

// Runs a command with every failure, exceptions included, turned into an error text.
CommandResult run_command_safely(CommandContext& context, const std::string& name,
                                 const json& args);
// The same for a command already looked up (null: not found).
CommandResult run_command_safely(CommandContext& context, const CommandSpec* command,
                                 std::string_view name, const json& args);

}  // namespace velune
