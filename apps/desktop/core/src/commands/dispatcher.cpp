/*
 * Carries each call from the caller's thread to the executor of its command's lane and hands the
 * result to the call's Reply there. submit looks up the command, claims an answer run ahead if one
 * fits, and posts a job that uses that answer or runs the command. warm posts such runs early,
 * sharing a WarmSlot with the later call. m_warm_mutex guards the map and list of slots, and each
 * slot's own mutex its result; the two are never held together.
 */
#include "commands/dispatcher.hpp"

#include <exception>

#include "commands/args.hpp"
#include "common/spin_wait.hpp"
#include "platform/secret_text.hpp"

namespace velune {

namespace {

// The lanes with a thread of their own, and their threads' names.
constexpr std::array<std::pair<Lane, const char*>, Dispatcher::kOwnThreadLanes> kStateLanes{{
    {Lane::terminal, "desk-terminal"},
    {Lane::settings, "desk-settings"},
    {Lane::profiles, "desk-profiles"},
    {Lane::workspace, "desk-workspace"},
    {Lane::cli, "desk-cli"},
    {Lane::control, "desk-control"},
}};

// Null and {} both count as no arguments; [] or an object with a single null member does not.
bool has_no_arguments(const json& args) {
  return args.is_null() || (args.is_object() && args.empty());
}

}  // namespace

// Executor runs jobs without a catch, so an exception escaping here would end the process. Turning
// it into an error also means submit has a result to reply with and a warm slot gets filled.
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

// The stateless pool starts with one thread and may grow to kMaxWorkers; the chats pass no
// maximum, so their pool stays at kChatWorkers.
Dispatcher::Dispatcher(CommandContext context, std::chrono::steady_clock::duration warm_life)
    : m_context(context),
      m_warm_life(warm_life),
      m_quick_waits(spinning_pays()),
      m_workers("desk-worker", 1, std::chrono::microseconds::zero(), kMaxWorkers),
      m_chats("desk-chat", kChatWorkers) {
  const auto linger = m_quick_waits ? kLaneLinger : std::chrono::microseconds::zero();
  for (std::size_t i = 0; i < kStateLanes.size(); ++i) {
    // One thread per executor is what keeps a lane's commands in order. Slot i must match row i of
    // kStateLanes, since executor_for relies on it.
    m_lanes[i] = std::make_unique<Executor>(kStateLanes[i].second, 1, linger);
  }
}

Dispatcher::~Dispatcher() = default;

// Lane::free and a null command fall through to the workers. So would a new lane without a row in
// kStateLanes, and its commands could then overlap.
Executor& Dispatcher::executor_for(const CommandSpec* command) {
  if (command && command->lane == Lane::chat) return m_chats;
  if (command) {
    for (std::size_t i = 0; i < kStateLanes.size(); ++i) {
      if (kStateLanes[i].first == command->lane) return *m_lanes[i];
    }
  }
  return m_workers;
}

bool Dispatcher::submit(std::string name, json args, Reply reply) {
  const CommandSpec* command = find_command(name);
  // Claimed here, not in the job, so that the order of calls decides who takes or drops a warm
  // answer, however the lanes are scheduled. It also has to precede the moves of name and args
  // below.
  std::shared_ptr<WarmSlot> warmed = claim_warm_answer(name, args);
  // Even on an idle worker, a call whose warm run is unfinished has to wait for it, so submit must
  // not advise spinning.
  const bool waits_for_warm_run = [&] {
    if (!warmed) return false;
    std::lock_guard lock(warmed->mutex);
    return !warmed->result.has_value();
  }();
  auto job = [this, command, warmed = std::move(warmed), name = std::move(name),
              args = std::move(args), reply = std::move(reply)]() mutable {
    if (warmed) {
      // This path skips the wipe below: only calls without arguments can claim an answer. One that
      // is too old falls through to a normal run.
      if (auto answer = take_warm_answer(*warmed)) return reply(std::move(*answer));
    }
    CommandResult result = run_command_safely(m_context, command, name, args);
    // A key the call carried is wiped, in its arguments and in what the call left on this
    // thread's stack.
    if (args::forget_secrets(args)) platform::wipe_stack_below();
    reply(std::move(result));
  };
  const bool at_once = executor_for(command).post(std::move(job));
  return at_once && m_quick_waits && !waits_for_warm_run;
}

void Dispatcher::warm(std::span<const std::string_view> names) {
  for (std::string_view name : names) {
    const CommandSpec* command = find_command(name);
    if (!command || command->lane == Lane::chat || command->lane == Lane::control) continue;
    auto slot = std::make_shared<WarmSlot>();
    {
      std::lock_guard lock(m_warm_mutex);
      // Registered before the run is posted, so a call arriving in between already finds the slot.
      // Warming a name again replaces its unclaimed slot.
      m_warm.insert_or_assign(std::string(command->name), slot);
      m_warm_made.push_back(slot);
    }
    executor_for(command).post([this, command, slot] {
      // Runs before the slot is locked, because submit takes that lock on the caller's thread and
      // would otherwise block for the whole command.
      CommandResult result = run_command_safely(m_context, command, command->name, json::object());
      std::lock_guard lock(slot->mutex);
      slot->result = std::move(result);
      slot->made_at = std::chrono::steady_clock::now();
      slot->made.notify_all();
    });
  }
}

void Dispatcher::wait_for_warm_answers() {
  std::vector<std::shared_ptr<WarmSlot>> slots;
  {
    std::lock_guard lock(m_warm_mutex);
    // Waiting on a copy leaves m_warm_mutex free, so calls can still be submitted meanwhile.
    slots = m_warm_made;
  }
  for (const auto& slot : slots) {
    std::unique_lock lock(slot->mutex);
    slot->made.wait(lock, [&] { return slot->result.has_value(); });
  }
}

std::shared_ptr<Dispatcher::WarmSlot> Dispatcher::claim_warm_answer(const std::string& name,
                                                                    const json& args) {
  std::lock_guard lock(m_warm_mutex);
  if (m_warm.empty()) return nullptr;
  const auto found = m_warm.find(name);
  if (found == m_warm.end() || !has_no_arguments(args)) {
    // Any other call may change what the answers run ahead read: none of them stands any more.
    m_warm.clear();
    return nullptr;
  }
  std::shared_ptr<WarmSlot> slot = std::move(found->second);
  m_warm.erase(found);
  return slot;
}

std::optional<CommandResult> Dispatcher::take_warm_answer(WarmSlot& slot) const {
  std::unique_lock lock(slot.mutex);
  // Run ahead on this lane before this call, or on another worker: made or being made.
  slot.made.wait(lock, [&] { return slot.result.has_value(); });
  // Age counts from the end of the warm run: with the default life, exactly 10 s still passes and
  // anything longer does not.
  if (std::chrono::steady_clock::now() - slot.made_at > m_warm_life) return std::nullopt;
  // Moving out of the optional leaves it engaged, so wait_for_warm_answers does not hang on a slot
  // already taken.
  return std::move(slot.result);
}

}  // namespace velune
