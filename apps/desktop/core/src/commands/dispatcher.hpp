#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "commands/command_table.hpp"
#include "commands/executor.hpp"

namespace velune {

// Routes calls to the command thread (every synchronous command, in arrival order), to the
// worker pool (assistant_chat) or to the control thread (stop_assistant_chat). The caller's
// thread never runs a command.
class Dispatcher {
 public:
  // Called exactly once per call, on the thread that ran the command.
  using Reply = std::function<void(CommandResult)>;

  // How long the command thread watches for the next call before it sleeps, while calls come
  // that close together: each call of a burst the page makes one after another, each sent when
  // the answer before it arrived (a few hundred microseconds apart), is taken at once instead of
  // waking the thread. Calls further apart cost no watching.
  static constexpr std::chrono::microseconds kCommandThreadLinger{1000};

  // Chats that run at once; a further chat waits for one of them to end, which each does at
  // the latest at its overall limit (ChatTransport).
  static constexpr unsigned kChatWorkers = 4;

  // How long an answer run ahead by warm() may stand in for a call.
  static constexpr std::chrono::milliseconds kWarmAnswerLife{10'000};

  explicit Dispatcher(CommandContext context,
                      std::chrono::steady_clock::duration warm_life = kWarmAnswerLife);
  ~Dispatcher();  // finishes every accepted call, then joins

  // True when waiting for the answer without sleeping is worth it: the call starts at once, on a
  // thread that had nothing to do, so a quick command's answer may follow within microseconds,
  // and the process has the CPUs to wait that way (spinning_pays()).
  bool submit(std::string name, json args, Reply reply);

  // Runs these queries (commands that only read and take no arguments) on the command thread
  // now, ahead of the calls the page is known to make as it starts. The first call of each
  // without arguments takes the answer instead of running again, if it comes within the warm
  // life and before any other command has run; the rest are dropped then. Anything but a
  // command-thread command is ignored.
  void warm(std::span<const std::string_view> names);

 private:
  struct WarmAnswer {
    CommandResult result;
    std::chrono::steady_clock::time_point made;
  };

  // On the command thread: the warmed answer this call may take, or none.
  std::optional<CommandResult> take_warm_answer(const std::string& name, const json& args);

  CommandContext m_context;
  std::chrono::steady_clock::duration m_warm_life;
  const bool m_quick_waits;                               // spinning_pays(), read once
  std::map<std::string, WarmAnswer, std::less<>> m_warm;  // touched on the command thread only
  Executor m_control;                                     // declared first: destroyed last
  Executor m_workers;
  Executor m_command_thread;  // so queued chat calls finish after the synchronous ones
};

// Runs a command with every failure, exceptions included, turned into an error text.
CommandResult run_command_safely(CommandContext& context, const std::string& name,
                                 const json& args);
// The same for a command already looked up (null: not found).
CommandResult run_command_safely(CommandContext& context, const CommandSpec* command,
                                 std::string_view name, const json& args);

}  // namespace velune
