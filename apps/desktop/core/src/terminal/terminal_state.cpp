/*
 * Owns the embedded terminal session: one child process, the writer for its input and the readers
 * for its output. A start stops the previous session, launches the child with piped streams,
 * connects the threads, and only then records the input and the child in the shared state. Writes
 * go to the recorded input, and a stop takes both out again. The launch, input and child each have
 * a mutex, and slow work such as joining a writer or waiting for a child happens after the input
 * and child locks are released. Closing is final: later starts are refused.
 */
#include "terminal/terminal_state.hpp"

#include <atomic>
#include <mutex>
#include <vector>

#include "cli/paths.hpp"
#include "cli/process.hpp"
#include "platform/process.hpp"
#include "terminal/terminal_input.hpp"
#include "terminal/terminal_readers.hpp"
#include "workspace/workspace.hpp"

namespace velune {

namespace {

constexpr const char* kNotStarted = "终端尚未启动";
constexpr const char* kNoInputPipe = "无法连接终端输入";
constexpr const char* kNoOutputPipe = "无法连接终端输出";
constexpr const char* kNoErrorPipe = "无法连接终端错误输出";
constexpr const char* kClosing = "应用正在退出，未启动终端";

// Keeps a new child together with our ends of its three pipes until the threads take them over.
struct LaunchedChild {
  platform::ChildProcess process;
  platform::PipeEnd input;
  platform::PipeEnd output;
  platform::PipeEnd error;
};

// SIGKILL to the child alone, then wait for it to be reaped; the wait's outcome is not used.
void kill_and_reap(std::optional<platform::ChildProcess> child) {
  if (!child) return;
  child->kill();
  (void)child->wait();
}

Result<LaunchedChild> launch_child(const AppHandle& app, const std::optional<std::string>& cwd) {
  // Resolved here: the child's own search would run inside the workspace.
  auto resolved = resolved_cli_launch(locate_velune_cli(app));
  if (!resolved) return std::move(resolved).take_error();
  const CliLaunch& launch = resolved.value();
  platform::SpawnRequest request;
  request.argv.push_back(launch.program);
  request.argv.insert(request.argv.end(), launch.leading_args.begin(), launch.leading_args.end());
  request.cwd = cwd ? *cwd : resolve_workspace_cwd();
  request.env = {{"VELUNE_DESK", "1"}, {"QUINDO_CODE_ENTRYPOINT", "velune-desk"}};
  auto started = platform::spawn_piped(request);
  if (!started) return std::move(started).take_error();
  LaunchedChild child{std::move(started).value(), {}, {}, {}};
  const char* missing = nullptr;
  // Each pipe is taken and tested in turn; the first one missing decides the message.
  if (!(child.input = child.process.take_stdin())) {
    missing = kNoInputPipe;
  } else if (!(child.output = child.process.take_stdout())) {
    missing = kNoOutputPipe;
  } else if (!(child.error = child.process.take_stderr())) {
    missing = kNoErrorPipe;
  }
  if (missing) {
    kill_and_reap(std::move(child.process));  // an unrecorded child would outlive us
    return make_error(missing);
  }
  return child;
}

}  // namespace

struct TerminalState::Impl {
  // Held from the launch of a child until it is recorded; taken before the other two.
  std::mutex launch_mutex;
  // Guarded by launch_mutex and never reset once true.
  bool closed = false;
  std::mutex stdin_mutex;
  std::unique_ptr<TerminalInput> stdin_pipe;
  std::mutex child_mutex;
  std::optional<platform::ChildProcess> child;
  TerminalReaders readers;
  std::atomic<std::uint64_t> last_session{0};
};

TerminalState::TerminalState() : m_impl(std::make_unique<Impl>()) {}

TerminalState::~TerminalState() {
  // Closing comes first so that no start can add a reader after the shutdown, which then stops
  // those still blocked on a pipe.
  close_velune_terminal(*this);
  m_impl->readers.shutdown();
}

Result<std::uint64_t> spawn_velune_terminal(const AppHandle& app, TerminalState& state,
                                            const std::optional<std::string>& cwd) {
  // The stop runs before launch_mutex is taken, so two starts can both pass it; the later one then
  // finds the other's child recorded and replaces it below.
  TerminalState::Impl& session = state.impl();
  (void)stop_velune_terminal(state);

  // A child launched but not yet recorded would escape the stop at the end of the process.
  std::lock_guard launching(session.launch_mutex);
  if (session.closed) return make_error(kClosing);
  auto launched = launch_child(app, cwd);
  if (!launched) return std::move(launched).take_error();
  LaunchedChild& child = launched.value();
  // fetch_add returns the old value, so the first session is 1 and 0 stays free as the default in
  // TerminalOutput. A start that fails from here on still uses up its number.
  const std::uint64_t number = session.last_session.fetch_add(1) + 1;
  auto input = TerminalInput::start(std::move(child.input));
  // An input failure is carried in the same Status as a reader failure, so a single check below
  // cleans up after either.
  Status readers =
      input ? session.readers.start(app.events, std::move(child.output), "stdout", number)
            : Status(std::move(input).take_error());
  if (readers) {
    readers = session.readers.start(app.events, std::move(child.error), "stderr", number);
  }
  if (!readers) {
    // Nothing is recorded yet, so no later stop would find this child. A stdout reader that
    // already started stays in the set until a reap or the shutdown joins it.
    kill_and_reap(std::move(child.process));
    return std::move(readers).take_error();
  }

  std::unique_ptr<TerminalInput> earlier_input;
  {
    std::lock_guard lock(session.stdin_mutex);
    earlier_input = std::exchange(session.stdin_pipe, std::move(input).value());
  }
  // Destroyed outside the lock because the destructor joins the writer thread, and a caller in
  // write_velune_terminal would otherwise wait for that.
  earlier_input.reset();
  std::optional<platform::ChildProcess> earlier_child;
  {
    std::lock_guard lock(session.child_mutex);
    earlier_child = std::exchange(session.child, std::move(child.process));
  }
  kill_and_reap(std::move(earlier_child));  // only if another start slipped in between
  return number;
}

Status write_velune_terminal(TerminalState& state, const std::string& data) {
  TerminalState::Impl& session = state.impl();
  // Holding the lock keeps a stop from destroying the input during the call; it is held only
  // briefly, as write() just queues.
  std::lock_guard lock(session.stdin_mutex);
  if (!session.stdin_pipe) return make_error(kNotStarted);
  return session.stdin_pipe->write(data);
}

void close_velune_terminal(TerminalState& state) {
  TerminalState::Impl& session = state.impl();
  {
    // Waits for a launch in progress to record its child, so the stop below finds it; a start that
    // gets the lock afterwards sees closed and gives up.
    std::lock_guard launching(session.launch_mutex);
    session.closed = true;
  }
  (void)stop_velune_terminal(state);
}

// Moves the input and the child out under their locks, so of two stops at once only one gets each,
// and a stop without a session does nothing to either.
Status stop_velune_terminal(TerminalState& state) {
  TerminalState::Impl& session = state.impl();
  std::unique_ptr<TerminalInput> input;
  {
    std::lock_guard lock(session.stdin_mutex);
    input = std::move(session.stdin_pipe);
  }
  input.reset();  // the child sees end of input
  std::optional<platform::ChildProcess> child;
  {
    std::lock_guard lock(session.child_mutex);
    child = std::exchange(session.child, std::nullopt);
  }
  kill_and_reap(std::move(child));
  // Joins only readers that are already done. Those of this session may still be draining their
  // pipes, and are left to a later reap or the shutdown.
  session.readers.reap();
  return {};
}

}  // namespace velune
