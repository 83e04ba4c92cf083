#include "commands/dispatcher.hpp"

#include <exception>

#include "commands/args.hpp"

namespace velune {

CommandResult run_command_safely(CommandContext& context, const CommandSpec* command,
                                 std::string_view name, const json& args) {
  if (!command) return make_error(args::not_found_text(name));
  try {
    return command->run(context, args);
  } catch (const std::exception& error) {
    return make_error(error.what());
  } catch (...) {
    return make_error("unknown error in command " + std::string(name));
  }
}

CommandResult run_command_safely(CommandContext& context, const std::string& name,
                                 const json& args) {
  return run_command_safely(context, find_command(name), name, args);
}

Dispatcher::Dispatcher(CommandContext context)
    : m_context(context), m_workers("desk-worker", 4), m_command_thread("desk-commands", 1) {}

Dispatcher::~Dispatcher() = default;

void Dispatcher::submit(std::string name, json args, Reply reply) {
  const CommandSpec* command = find_command(name);
  Executor& target =
      command && command->execution == Execution::worker ? m_workers : m_command_thread;
  target.post(
      [this, command, name = std::move(name), args = std::move(args), reply = std::move(reply)] {
        reply(run_command_safely(m_context, command, name, args));
      });
}

}  // namespace velune
