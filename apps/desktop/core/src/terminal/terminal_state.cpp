#include "terminal/terminal_state.hpp"

#include <gio/gio.h>

#include <mutex>
#include <vector>

#include "cli/paths.hpp"
#include "common/gobject_ptr.hpp"
#include "common/text.hpp"
#include "terminal/terminal_input.hpp"
#include "terminal/terminal_readers.hpp"
#include "workspace/workspace.hpp"

namespace velune {

namespace {

constexpr const char* kNotStarted = "终端尚未启动";
constexpr const char* kNoInputPipe = "无法连接终端输入";
constexpr const char* kNoOutputPipe = "无法连接终端输出";
constexpr const char* kNoErrorPipe = "无法连接终端错误输出";

struct LaunchedChild {
  GObjectPtr<GSubprocess> process;
  GObjectPtr<GOutputStream> input;
  GObjectPtr<GInputStream> output;
  GObjectPtr<GInputStream> error;
};

// SIGKILL to the child alone, then wait for GLib to reap it; the wait's outcome is not used.
void kill_and_reap(GObjectPtr<GSubprocess> child) {
  if (!child) return;
  g_subprocess_force_exit(child.get());
  g_subprocess_wait(child.get(), nullptr, nullptr);
}

template <class Stream>
GObjectPtr<Stream> take_pipe(Stream* stream) {
  return GObjectPtr<Stream>(stream ? static_cast<Stream*>(g_object_ref(stream)) : nullptr);
}

Result<GObjectPtr<GSubprocess>> start_child(const AppHandle& app,
                                            const std::optional<std::string>& cwd) {
  const CliLaunch launch = cli_launch_for(locate_velune_cli(app));
  std::vector<const gchar*> argv{launch.program.c_str()};
  for (const auto& arg : launch.leading_args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  const std::string dir = cwd ? *cwd : resolve_workspace_cwd();

  GObjectPtr<GSubprocessLauncher> launcher(g_subprocess_launcher_new(
      static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                    G_SUBPROCESS_FLAGS_STDERR_PIPE)));
  g_subprocess_launcher_setenv(launcher.get(), "VELUNE_DESK", "1", TRUE);
  g_subprocess_launcher_setenv(launcher.get(), "QUINDO_CODE_ENTRYPOINT", "velune-desk", TRUE);
  g_subprocess_launcher_set_cwd(launcher.get(), dir.c_str());
  GErrorPtr error;
  GObjectPtr<GSubprocess> child(
      g_subprocess_launcher_spawnv(launcher.get(), argv.data(), error.out()));
  if (!child) return make_error(error.message());
  return child;
}

Result<LaunchedChild> launch_child(const AppHandle& app, const std::optional<std::string>& cwd) {
  auto started = start_child(app, cwd);
  if (!started) return std::move(started).take_error();
  LaunchedChild child{std::move(started).value(), nullptr, nullptr, nullptr};
  GSubprocess* process = child.process.get();
  const char* missing = nullptr;
  if (!(child.input = take_pipe(g_subprocess_get_stdin_pipe(process)))) {
    missing = kNoInputPipe;
  } else if (!(child.output = take_pipe(g_subprocess_get_stdout_pipe(process)))) {
    missing = kNoOutputPipe;
  } else if (!(child.error = take_pipe(g_subprocess_get_stderr_pipe(process)))) {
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
  std::mutex stdin_mutex;
  std::unique_ptr<TerminalInput> stdin_pipe;
  std::mutex child_mutex;
  GObjectPtr<GSubprocess> child;
  TerminalReaders readers;
};

TerminalState::TerminalState() : m_impl(std::make_unique<Impl>()) {}

TerminalState::~TerminalState() {
  (void)stop_velune_terminal(*this);
  m_impl->readers.shutdown();
}

Status spawn_velune_terminal(const AppHandle& app, TerminalState& state,
                             const std::optional<std::string>& cwd) {
  TerminalState::Impl& session = state.impl();
  (void)stop_velune_terminal(state);

  auto launched = launch_child(app, cwd);
  if (!launched) return std::move(launched).take_error();
  LaunchedChild& child = launched.value();
  auto input = TerminalInput::start(std::move(child.input));
  Status readers = input ? session.readers.start(app.events, std::move(child.output), "stdout")
                         : Status(std::move(input).take_error());
  if (readers) readers = session.readers.start(app.events, std::move(child.error), "stderr");
  if (!readers) {
    kill_and_reap(std::move(child.process));
    return readers;
  }

  std::unique_ptr<TerminalInput> earlier_input;
  {
    std::lock_guard lock(session.stdin_mutex);
    earlier_input = std::exchange(session.stdin_pipe, std::move(input).value());
  }
  earlier_input.reset();
  GObjectPtr<GSubprocess> earlier_child;
  {
    std::lock_guard lock(session.child_mutex);
    earlier_child = std::exchange(session.child, std::move(child.process));
  }
  kill_and_reap(std::move(earlier_child));  // only if another start slipped in between
  return {};
}

Status write_velune_terminal(TerminalState& state, const std::string& data) {
  TerminalState::Impl& session = state.impl();
  std::lock_guard lock(session.stdin_mutex);
  if (!session.stdin_pipe) return make_error(kNotStarted);
  return session.stdin_pipe->write(data);
}

Status stop_velune_terminal(TerminalState& state) {
  TerminalState::Impl& session = state.impl();
  std::unique_ptr<TerminalInput> input;
  {
    std::lock_guard lock(session.stdin_mutex);
    input = std::move(session.stdin_pipe);
  }
  input.reset();  // the child sees end of input
  GObjectPtr<GSubprocess> child;
  {
    std::lock_guard lock(session.child_mutex);
    child = std::move(session.child);
  }
  kill_and_reap(std::move(child));
  session.readers.reap();
  return {};
}

}  // namespace velune
