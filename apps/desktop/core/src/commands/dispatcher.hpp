#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "commands/command_table.hpp"
#include "commands/executor.hpp"

namespace velune {

// Routes each call to its command's lane (Lane): one thread per state, which runs that state's
// commands one at a time in arrival order; a pool of workers for the commands that touch no
// shared state, where each call starts at once on a worker of its own; and the chats' own
// workers. So a command waits only behind earlier calls on the same state, never behind a child
// process or a request of another lane; the terminal's lane runs nothing but the terminal's
// commands, and the control lane (stopping a chat) never waits behind what it acts on. The
// caller's thread never runs a command.
class Dispatcher {
 public:
  // Called exactly once per call, on the thread that ran the command.
  using Reply = std::function<void(CommandResult)>;

  // How long a lane's thread watches for the next call before it sleeps, while calls come that
  // close together: each call of a burst the page makes one after another, each sent when the
  // answer before it arrived (a few hundred microseconds apart), is taken at once instead of
  // waking the thread. Calls further apart cost no watching.
  static constexpr std::chrono::microseconds kLaneLinger{1000};

  // How long an answer run ahead by warm() may stand in for a call.
  static constexpr std::chrono::milliseconds kWarmAnswerLife{10'000};

  // The most workers the stateless commands get; beyond that a call waits for a free one.
  static constexpr unsigned kMaxWorkers = 32;

  // Chats that run at once; a further chat waits for one of them to end, which each does at
  // the latest at its overall limit (ChatTransport).
  static constexpr unsigned kChatWorkers = 4;

  // The lanes with a thread of their own: one per state, and the control lane.
  static constexpr std::size_t kOwnThreadLanes = 6;

  explicit Dispatcher(CommandContext context,
                      std::chrono::steady_clock::duration warm_life = kWarmAnswerLife);
  ~Dispatcher();  // finishes every accepted call, then joins

  // True when waiting for the answer without sleeping is worth it: the call starts at once, on a
  // thread that had nothing to do, so a quick command's answer may follow within microseconds,
  // and the process has the CPUs to wait that way (spinning_pays()).
  bool submit(std::string name, json args, Reply reply);

  // Runs these queries (commands that only read and take no arguments) on their lanes now,
  // ahead of the calls the page is known to make as it starts. The first call of each without
  // arguments takes the answer instead of running again (waiting for it if it is still being
  // made), if it comes before any other call and the answer is at most the warm life old when
  // the call's turn comes; any other call drops the answers not yet taken. Unknown names and the
  // chat's and the control lane's commands are ignored.
  void warm(std::span<const std::string_view> names);

  // Blocks until every query run ahead by warm() has its answer.
  void wait_for_warm_answers();

 private:
  // One answer run ahead, made on its command's lane and taken by at most one call.
  struct WarmSlot {
    std::mutex mutex;
    std::condition_variable made;
    std::optional<CommandResult> result;
    std::chrono::steady_clock::time_point made_at;
  };

  // On the caller's thread: the answer run ahead that this call may take, or none.
  std::shared_ptr<WarmSlot> claim_warm_answer(const std::string& name, const json& args);
  // On the call's lane: the claimed answer, if it is still young enough.
  std::optional<CommandResult> take_warm_answer(WarmSlot& slot) const;

  Executor& executor_for(const CommandSpec* command);

  CommandContext m_context;
  std::chrono::steady_clock::duration m_warm_life;
  const bool m_quick_waits;  // spinning_pays(), read once
  std::mutex m_warm_mutex;
  std::map<std::string, std::shared_ptr<WarmSlot>, std::less<>> m_warm;  // not yet claimed
  std::vector<std::shared_ptr<WarmSlot>> m_warm_made;                    // every slot warm() made
  // Declared first, destroyed last: the control lane outlives the chats it may stop.
  std::array<std::unique_ptr<Executor>, kOwnThreadLanes> m_lanes;  // in the order of kStateLanes
  Executor m_workers;  // the stateless commands and unknown names
  Executor m_chats;
};

// Runs a command with every failure, exceptions included, turned into an error text.
CommandResult run_command_safely(CommandContext& context, const std::string& name,
                                 const json& args);
// The same for a command already looked up (null: not found).
CommandResult run_command_safely(CommandContext& context, const CommandSpec* command,
                                 std::string_view name, const json& args);

}  // namespace velune
