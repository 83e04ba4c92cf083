// The session child on Linux: posix_spawn in a session of its own (so its process group is
// the session's, and a terminal device becomes its controlling terminal). A thread of the
// session reaps the child as soon as it ends, so an exited session leaves no zombie; the
// group keeps its id while any member is left, so ending it after that still reaches them.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <pthread.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "common/text.hpp"
#include "platform/session_process.hpp"

extern char** environ;

namespace velune::platform {

namespace {

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int value) : fd(value) {}
  Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd, other.fd);
    return *this;
  }
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

// The core's environment with `additions` set (an inherited value replaced).
std::vector<std::string> child_environment(
    const std::vector<std::pair<std::string, std::string>>& additions) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const auto& [added, value] : additions) replaced = replaced || added == name;
    if (!replaced) entries.emplace_back(text);
  }
  for (const auto& [name, value] : additions) entries.push_back(name + "=" + value);
  return entries;
}

std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

Result<std::pair<Fd, Fd>> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return os_error(errno, ErrorKind::process);
  return std::pair<Fd, Fd>{Fd(fds[0]), Fd(fds[1])};
}

winsize winsize_of(TerminalSize size) {
  winsize ws{};
  ws.ws_col = size.cols;
  ws.ws_row = size.rows;
  return ws;
}

// A new terminal device: our side, and the path of the child's side.
Result<std::pair<Fd, std::string>> open_terminal(TerminalSize size) {
  Fd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (master.fd < 0) return os_error(errno, ErrorKind::process);
  char name[128];
  if (::grantpt(master.fd) != 0 || ::unlockpt(master.fd) != 0 ||
      ::ptsname_r(master.fd, name, sizeof name) != 0) {
    return os_error(errno, ErrorKind::process);
  }
  const winsize ws = winsize_of(size);
  if (::ioctl(master.fd, TIOCSWINSZ, &ws) != 0) return os_error(errno, ErrorKind::process);
  return std::pair<Fd, std::string>{std::move(master), std::string(name)};
}

}  // namespace

struct SessionProcess::Impl {
  pid_t pid = -1;
  SessionDevice device = SessionDevice::pipes;
  Fd terminal;  // our side of the terminal device, for resizing
  PipeEnd input;
  PipeEnd output;
  PipeEnd error;
  bool ended = false;

  std::mutex mutex;
  std::condition_variable exit_seen;
  bool exited = false;
  std::thread reaper;

  ~Impl() { end(std::chrono::milliseconds(0)); }

  void reap() {
    pthread_setname_np(pthread_self(), "desk-reap");
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::lock_guard lock(mutex);
    exited = true;
    exit_seen.notify_all();
  }

  void end(std::chrono::milliseconds grace) {
    if (ended || pid <= 0) return;
    ended = true;
    ::kill(-pid, SIGHUP);
    ::kill(-pid, SIGTERM);
    ::kill(-pid, SIGCONT);  // a stopped member would not hear the two above
    {
      std::unique_lock lock(mutex);
      exit_seen.wait_for(lock, grace, [this] { return exited; });
    }
    // Whatever of the group is left, the child itself included when it did not end in time.
    ::kill(-pid, SIGKILL);
    if (reaper.joinable()) reaper.join();
  }
};

SessionProcess::SessionProcess(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
SessionProcess::SessionProcess(SessionProcess&&) noexcept = default;
SessionProcess& SessionProcess::operator=(SessionProcess&&) noexcept = default;
SessionProcess::~SessionProcess() = default;

SessionDevice SessionProcess::device() const {
  return m_impl ? m_impl->device : SessionDevice::pipes;
}

PipeEnd SessionProcess::take_input() {
  return m_impl ? std::move(m_impl->input) : PipeEnd();
}

PipeEnd SessionProcess::take_output() {
  return m_impl ? std::move(m_impl->output) : PipeEnd();
}

PipeEnd SessionProcess::take_error() {
  return m_impl ? std::move(m_impl->error) : PipeEnd();
}

Status SessionProcess::resize(TerminalSize size) {
  if (!m_impl || m_impl->terminal.fd < 0) return {};
  const winsize ws = winsize_of(size);
  if (::ioctl(m_impl->terminal.fd, TIOCSWINSZ, &ws) != 0)
    return os_error(errno, ErrorKind::process);
  return {};
}

void SessionProcess::end(std::chrono::milliseconds grace) {
  if (m_impl) m_impl->end(grace);
}

long SessionProcess::pid() const {
  return m_impl ? static_cast<long>(m_impl->pid) : -1;
}

Result<SessionProcess> spawn_session(const SpawnRequest& request, SessionDevice device,
                                     TerminalSize size) {
  if (auto checked = check_spawn_request(request); !checked) return std::move(checked).take_error();
  auto program = resolve_program(request.argv.front());
  if (!program) return std::move(program).take_error();

  auto impl = std::make_unique<SessionProcess::Impl>();
  impl->device = device;
  // The child's ends, closed here once it has started (they are close-on-exec in it).
  std::vector<Fd> child_ends;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  struct ActionsGuard {
    posix_spawn_file_actions_t* actions;
    ~ActionsGuard() { posix_spawn_file_actions_destroy(actions); }
  } actions_guard{&actions};
  if (request.cwd) posix_spawn_file_actions_addchdir_np(&actions, request.cwd->c_str());

  std::string terminal_path;
  if (device == SessionDevice::terminal) {
    auto terminal = open_terminal(size);
    if (!terminal) return std::move(terminal).take_error();
    impl->terminal = std::move(terminal.value().first);
    terminal_path = std::move(terminal.value().second);
    // Held open here until the child has its own, so that our side never reads as hung up.
    Fd held(::open(terminal_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (held.fd < 0) return os_error(errno, ErrorKind::process);
    child_ends.push_back(std::move(held));
    // Opened by the leader of a new session, the device becomes its controlling terminal.
    posix_spawn_file_actions_addopen(&actions, 0, terminal_path.c_str(), O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, 0, 1);
    posix_spawn_file_actions_adddup2(&actions, 0, 2);
    const int input = ::fcntl(impl->terminal.fd, F_DUPFD_CLOEXEC, 3);
    const int output = ::fcntl(impl->terminal.fd, F_DUPFD_CLOEXEC, 3);
    if (input < 0 || output < 0) {
      const int error = errno;
      if (input >= 0) ::close(input);
      if (output >= 0) ::close(output);
      return os_error(error, ErrorKind::process);
    }
    impl->input = PipeEnd(input);
    impl->output = PipeEnd(output);
  } else {
    Fd ours[3];
    for (int stream = 0; stream < 3; ++stream) {
      auto pipe = make_pipe();
      if (!pipe) return std::move(pipe).take_error();
      auto& [read_end, write_end] = pipe.value();
      Fd& theirs = stream == 0 ? read_end : write_end;
      ours[stream] = std::move(stream == 0 ? write_end : read_end);
      posix_spawn_file_actions_adddup2(&actions, theirs.fd, stream);
      child_ends.push_back(std::move(theirs));
    }
    impl->input = PipeEnd(ours[0].release());
    impl->output = PipeEnd(ours[1].release());
    impl->error = PipeEnd(ours[2].release());
  }
  // Nothing else of ours reaches the child.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  struct AttrGuard {
    posix_spawnattr_t* attr;
    ~AttrGuard() { posix_spawnattr_destroy(attr); }
  } attr_guard{&attr};
  // Signals start at their defaults and unblocked, whatever this thread or the toolkit set.
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> argv = request.argv;
  argv.front() = std::move(program).value();
  std::vector<std::string> env = child_environment(request.env);
  std::vector<char*> c_argv = c_strings(argv);
  std::vector<char*> c_env = c_strings(env);
  pid_t pid = -1;
  const int failed =
      ::posix_spawn(&pid, c_argv.front(), &actions, &attr, c_argv.data(), c_env.data());
  if (failed != 0) return os_error(failed, ErrorKind::process);
  impl->pid = pid;
  try {
    impl->reaper = std::thread([raw = impl.get()] { raw->reap(); });
  } catch (const std::system_error& error) {
    ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    impl->ended = true;
    return make_error(ErrorKind::process, error.what());
  }
  return SessionProcess(std::move(impl));
}

}  // namespace velune::platform
