/*
 * Runs the CLI as a child process behind the terminal page, with at most one session recorded at a
 * time. A start stops the session before it, launches the child, hands its pipes to a
 * TerminalInput and to reader threads, and only then records input and child in Impl, where
 * writes, resizes and stops find them. launch_mutex comes before the other two mutexes, which are
 * never held together. Closing is final: it sets a flag that a later start meets before it
 * launches anything.
 */
#include "terminal/terminal_state.hpp"

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "cli/paths.hpp"
#include "cli/process.hpp"
#include "platform/process.hpp"
#include "terminal/terminal_input.hpp"
#include "terminal/terminal_mode.hpp"
#include "terminal/terminal_readers.hpp"
#include "workspace/workspace.hpp"

namespace velune {

namespace {

constexpr const char* kNotStarted = "终端尚未启动";
constexpr const char* kNoInputPipe = "无法连接终端输入";
constexpr const char* kNoOutputPipe = "无法连接终端输出";
constexpr const char* kNoErrorPipe = "无法连接终端错误输出";
constexpr const char* kClosing = "应用正在退出，未启动终端";

constexpr const char* kBadSize = "终端尺寸无效：列数与行数须在 1 到 65535 之间";

struct LaunchedChild {
  platform::SessionProcess process;
  platform::PipeEnd input;
  platform::PipeEnd output;
  platform::PipeEnd error;  // none on a terminal device: its output is all one stream
};

// Ends the child's whole process group and reaps the child.
void end_session(std::optional<platform::SessionProcess> child) {
  if (child) child->end(platform::kSessionEndGrace);
}

Result<LaunchedChild> launch_child(const AppHandle& app, const TerminalStart& start,
                                   platform::SessionDevice device, platform::TerminalSize size) {
  // Resolved here: the child's own search would run inside the workspace.
  auto resolved = resolved_cli_launch(locate_velune_cli(app));
  if (!resolved) return std::move(resolved).take_error();
  const CliLaunch& launch = resolved.value();
  platform::SpawnRequest request;
  request.argv.push_back(launch.program);
  request.argv.insert(request.argv.end(), launch.leading_args.begin(), launch.leading_args.end());
  request.cwd = start.cwd ? *start.cwd : resolve_workspace_cwd();
  request.env = {{"VELUNE_DESK", "1"}, {"QUINDO_CODE_ENTRYPOINT", "velune-desk"}};
  if (device == platform::SessionDevice::terminal) {
    request.env.emplace_back("TERM", "xterm-256color");
    request.env.emplace_back("COLORTERM", "truecolor");
  }
  auto started = platform::spawn_session(request, device, size);
  if (!started) return std::move(started).take_error();
  LaunchedChild child{std::move(started).value(), {}, {}, {}};
  // Judged by the device the started process reports, not the one requested, because a missing
  // error pipe is a failure only off a terminal.
  const bool on_terminal = child.process.device() == platform::SessionDevice::terminal;
  const char* missing = nullptr;
  // Each condition also stores the pipe it takes, and the chain ends at the first one missing, so
  // the message names that pipe.
  if (!(child.input = child.process.take_input())) {
    missing = kNoInputPipe;
  } else if (!(child.output = child.process.take_output())) {
    missing = kNoOutputPipe;
  } else if (!on_terminal && !(child.error = child.process.take_error())) {
    missing = kNoErrorPipe;
  }
  if (missing) {
    child.process.end(std::chrono::milliseconds(0));  // an unrecorded child would outlive us
    return make_error(missing);
  }
  return child;
}

}  // namespace

struct TerminalState::Impl {
  // Held from the launch of a child until it is recorded; taken before the other two.
  std::mutex launch_mutex;
  // Guarded by launch_mutex and not set back to false.
  bool closed = false;
  std::mutex stdin_mutex;
  std::unique_ptr<TerminalInput> stdin_pipe;
  std::mutex child_mutex;
  std::optional<platform::SessionProcess> child;
  std::uint64_t child_session = 0;  // the number of `child`'s session
  platform::TerminalSize size;      // the page's last size, under child_mutex
  TerminalReaders readers;
  std::atomic<std::uint64_t> last_session{0};
};

TerminalState::TerminalState() : m_impl(std::make_unique<Impl>()) {}

TerminalState::~TerminalState() {
  // Ending the child comes first, then the remaining readers are joined while the Impl they belong
  // to still exists.
  close_velune_terminal(*this);
  m_impl->readers.shutdown();
}

Result<std::uint64_t> spawn_velune_terminal(const AppHandle& app, TerminalState& state,
                                            const std::optional<std::string>& cwd) {
  return spawn_velune_terminal(app, state, TerminalStart{cwd, std::nullopt, std::nullopt});
}

Result<std::uint64_t> spawn_velune_terminal(const AppHandle& app, TerminalState& state,
                                            const TerminalStart& start) {
  TerminalState::Impl& session = state.impl();
  (void)stop_velune_terminal(state);
  // A device given by the caller wins over the stored mode, which is read afresh at each start.
  const platform::SessionDevice device =
      start.device
          ? *start.device
          : terminal_device_named(read_terminal_mode()).value_or(platform::SessionDevice::terminal);
  platform::TerminalSize size;
  {
    std::lock_guard lock(session.child_mutex);
    // A size given here is also remembered, so a later start without one reuses it.
    if (start.size) session.size = *start.size;
    size = session.size;
  }

  // A child launched but not yet recorded would escape the stop at the end of the process.
  std::lock_guard launching(session.launch_mutex);
  if (session.closed) return make_error(kClosing);
  auto launched = launch_child(app, start, device, size);
  if (!launched) return std::move(launched).take_error();
  LaunchedChild& child = launched.value();
  // fetch_add() returns the old value, so the first session is number 1 and 0 stays free for "none
  // yet". A start that fails after this point uses up its number.
  const std::uint64_t number = session.last_session.fetch_add(1) + 1;
  auto input = TerminalInput::start(std::move(child.input));
  Status readers =
      input ? session.readers.start(app.events, std::move(child.output), "stdout", number)
            : Status(std::move(input).take_error());
  if (readers && child.error) {
    readers = session.readers.start(app.events, std::move(child.error), "stderr", number);
  }
  if (!readers) {
    // The child is not recorded yet, so no stop could find it; it has to be ended here. An input
    // already started goes with `input` on return.
    child.process.end(std::chrono::milliseconds(0));
    return std::move(readers).take_error();
  }

  // Two starts can both pass the stop above before either records its child. Say they become
  // sessions 1 and 2: launch_mutex makes the second wait, and it then finds the input and child of
  // session 1 here and ends them, so the later start wins.
  std::unique_ptr<TerminalInput> earlier_input;
  {
    std::lock_guard lock(session.stdin_mutex);
    earlier_input = std::exchange(session.stdin_pipe, std::move(input).value());
  }
  earlier_input.reset();
  std::optional<platform::SessionProcess> earlier_child;
  std::uint64_t earlier_number = 0;
  {
    std::lock_guard lock(session.child_mutex);
    earlier_child = std::exchange(session.child, std::move(child.process));
    earlier_number = std::exchange(session.child_session, number);
  }
  if (earlier_child) {  // only if another start slipped in between
    end_session(std::move(earlier_child));
    session.readers.hang_up(earlier_number);
  }
  return number;
}

Status write_velune_terminal(TerminalState& state, const std::string& data) {
  TerminalState::Impl& session = state.impl();
  // Held through the whole write, so a stop cannot destroy the input while it is in use.
  std::lock_guard lock(session.stdin_mutex);
  if (!session.stdin_pipe) return make_error(kNotStarted);
  return session.stdin_pipe->write(data);
}

Status resize_velune_terminal(TerminalState& state, std::uint32_t cols, std::uint32_t rows) {
  // The range must be checked before the casts below: 65536 would become 0 as a 16-bit value.
  if (cols < 1 || cols > 65535 || rows < 1 || rows > 65535) return make_error(kBadSize);
  TerminalState::Impl& session = state.impl();
  std::lock_guard lock(session.child_mutex);
  // Kept even with no child running: after a resize to 120 by 40, a start that names no size opens
  // at 120 by 40.
  session.size = {static_cast<std::uint16_t>(cols), static_cast<std::uint16_t>(rows)};
  if (!session.child) return {};
  return session.child->resize(session.size);
}

std::optional<platform::SessionDevice> velune_terminal_device(TerminalState& state) {
  TerminalState::Impl& session = state.impl();
  std::lock_guard lock(session.child_mutex);
  if (!session.child) return std::nullopt;
  return session.child->device();
}

void close_velune_terminal(TerminalState& state) {
  TerminalState::Impl& session = state.impl();
  {
    // Taking launch_mutex waits for a launch under way to record its child, which the stop below
    // then finds. A start that gets the lock later sees `closed` and gives up.
    std::lock_guard launching(session.launch_mutex);
    session.closed = true;
  }
  (void)stop_velune_terminal(state);
}

Status stop_velune_terminal(TerminalState& state) {
  TerminalState::Impl& session = state.impl();
  std::unique_ptr<TerminalInput> input;
  {
    std::lock_guard lock(session.stdin_mutex);
    // Moved out under the lock but destroyed after it, so the mutex is not held while the input
    // shuts down. The child below is handled the same way.
    input = std::move(session.stdin_pipe);
  }
  input.reset();  // the child sees end of input
  std::optional<platform::SessionProcess> child;
  std::uint64_t number = 0;
  {
    std::lock_guard lock(session.child_mutex);
    child = std::exchange(session.child, std::nullopt);
    // Read under the same lock as the child, so the number belongs to that child.
    number = session.child_session;
  }
  if (child) {
    end_session(std::move(child));
    // Must follow the end of the child: a hung-up reader may finish with what the pipe holds at
    // that moment, and output written later could be lost.
    session.readers.hang_up(number);
  }
  // Joins only readers that are already done; one still draining is left to a later stop or to the
  // shutdown.
  session.readers.reap();
  return {};
}

}  // namespace velune
