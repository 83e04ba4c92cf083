#include "commands/dispatcher.hpp"

#include <exception>

#include "commands/args.hpp"
#include "common/spin_wait.hpp"
#include "platform/secret_text.hpp"

namespace velune {

CommandResult run_command_safely(CommandContext& context, const CommandSpec* command,
                                 std::string_view name, const json& args) {
  if (!command) return make_error(ErrorKind::not_found, args::not_found_text(name));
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

Dispatcher::Dispatcher(CommandContext context, std::chrono::steady_clock::duration warm_life)
    : m_context(context),
      m_warm_life(warm_life),
      m_quick_waits(spinning_pays()),
      m_control("desk-control", 1),
      m_workers("desk-worker", kChatWorkers),
      m_command_thread("desk-commands", 1,
                       m_quick_waits ? kCommandThreadLinger : std::chrono::microseconds::zero()) {}

Dispatcher::~Dispatcher() = default;

bool Dispatcher::submit(std::string name, json args, Reply reply) {
  const CommandSpec* command = find_command(name);
  const Execution execution = command ? command->execution : Execution::command_thread;
  const bool on_worker = execution != Execution::command_thread;
  auto job = [this, on_worker, command, name = std::move(name), args = std::move(args),
              reply = std::move(reply)]() mutable {
    // Warmed answers are the command thread's alone.
    if (!on_worker) {
      if (auto warmed = take_warm_answer(name, args)) return reply(std::move(*warmed));
    }
    CommandResult result = run_command_safely(m_context, command, name, args);
    // A key the call carried is wiped, in its arguments and in what the call left on this
    // thread's stack.
    if (args::forget_secrets(args)) platform::wipe_stack_below();
    reply(std::move(result));
  };
  Executor& lane = execution == Execution::worker    ? m_workers
                   : execution == Execution::control ? m_control
                                                     : m_command_thread;
  const bool at_once = lane.post(std::move(job));
  return at_once && m_quick_waits;
}

void Dispatcher::warm(std::span<const std::string_view> names) {
  for (std::string_view name : names) {
    const CommandSpec* command = find_command(name);
    if (!command || command->execution != Execution::command_thread) continue;
    m_command_thread.post([this, command] {
      CommandResult result = run_command_safely(m_context, command, command->name, json::object());
      m_warm.insert_or_assign(std::string(command->name),
                              WarmAnswer{std::move(result), std::chrono::steady_clock::now()});
    });
  }
}

std::optional<CommandResult> Dispatcher::take_warm_answer(const std::string& name,
                                                          const json& args) {
  if (m_warm.empty()) return std::nullopt;
  const auto found = m_warm.find(name);
  const bool no_arguments = args.is_null() || (args.is_object() && args.empty());
  if (found == m_warm.end() || !no_arguments) {
    // Any other call may change what the warmed answers read: none of them stands any more.
    m_warm.clear();
    return std::nullopt;
  }
  WarmAnswer warmed = std::move(found->second);
  m_warm.erase(found);
  if (std::chrono::steady_clock::now() - warmed.made > m_warm_life) return std::nullopt;
  return std::move(warmed.result);
}

}  // namespace velune
