#pragma once
// Child processes: the one place that starts them. Each system has its own backend
// (process_linux.cpp over GSubprocess, process_windows.cpp over CreateProcessW);
// callers see only owned pipe ends and texts.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace velune::platform {

// One owned end of a pipe to a child, closed on destruction. The native handle is a file
// descriptor on POSIX systems and a HANDLE on Windows.
class PipeEnd {
 public:
#ifdef _WIN32
  using Native = void*;
  static constexpr Native kNone = nullptr;
#else
  using Native = int;
  static constexpr Native kNone = -1;
#endif

  PipeEnd() = default;
  explicit PipeEnd(Native handle) : m_handle(handle) {}
  PipeEnd(PipeEnd&& other) noexcept : m_handle(other.release()) {}
  PipeEnd& operator=(PipeEnd&& other) noexcept {
    if (this != &other) {
      close();
      m_handle = other.release();
    }
    return *this;
  }
  PipeEnd(const PipeEnd&) = delete;
  PipeEnd& operator=(const PipeEnd&) = delete;
  ~PipeEnd() {
    close();
  }

  Native native() const {
    return m_handle;
  }
  explicit operator bool() const {
    return m_handle != kNone;
  }
  Native release() {
    return std::exchange(m_handle, kNone);
  }
  void close();

 private:
  Native m_handle = kNone;
};

struct SpawnRequest {
  // argv[0] is resolved by resolve_program here, before the child changes directory.
  std::vector<std::string> argv;
  // Nothing: the core's own working directory. An empty text is a directory that does not exist.
  std::optional<std::string> cwd;
  // Added to (or replacing in) the core's environment.
  std::vector<std::pair<std::string, std::string>> env;
};

// A started child with its three standard streams piped. Destruction neither kills nor waits:
// the backend reaps a child that nobody waited for once it ends.
class ChildProcess {
 public:
  struct Impl;
  explicit ChildProcess(std::unique_ptr<Impl> impl);
  ChildProcess(ChildProcess&&) noexcept;
  ChildProcess& operator=(ChildProcess&&) noexcept;
  ~ChildProcess();

  // Each pipe end can be taken once; an empty end when the system gave none.
  PipeEnd take_stdin();
  PipeEnd take_stdout();
  PipeEnd take_stderr();

  // Forcible termination of the child alone (not its own children).
  void kill();
  // Blocks until the child has ended; its exit code, or 128 + the signal that ended it. On
  // Windows a killed child's code is 1.
  int wait();

 private:
  std::unique_ptr<Impl> m_impl;
};

// What every system refuses before it starts anything, in the system's words: a request without
// a program (not found) and a NUL in an argument or the directory (an invalid argument), which
// would silently cut it short. Every start checks its request with this first.
Status check_spawn_request(const SpawnRequest& request);

// Starts `request` with its standard streams piped. A start failure carries the system's
// error text. On Windows every child starts without a console window of its own.
Result<ChildProcess> spawn_piped(const SpawnRequest& request);

struct CapturedRun {
  int exit_code = 0;
  std::string out;
  std::string err;
};

// Lets another thread end a captured run. With a stop, the run's child starts as the leader of
// a process group of its own (on Windows the child alone is reached).
class RunStop {
 public:
  // How long end() waits for the forced end before it gives up waiting.
  static constexpr std::chrono::seconds kForcedEndWait{5};

  // From any thread: asks the run's whole process group to end (SIGTERM), forces what is left
  // of it after `grace` (SIGKILL; on Windows the child is ended at once), and returns once the
  // run has finished. A run that starts on this stop later is forced as soon as it starts.
  void end(std::chrono::milliseconds grace);
  bool ended() const;

  // The backend's side: the run started, with the way to reach its child (`force` false: ask,
  // true: force), and the run finished.
  void started(std::function<void(bool force)> signal);
  void finished();

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::function<void(bool)> m_signal;  // kept after the run, for what it left in its group
  bool m_running = false;
  bool m_ended = false;
};

// Runs `argv` (argv[0] through resolve_program) with empty input, both outputs drained
// concurrently, no time limit. A start failure carries the system's error text; an argument holding
// a NUL is refused, since it would silently cut the argument short. `stop`, when given, lets
// another thread end the run.
Result<CapturedRun> run_captured(const std::vector<std::string>& argv, RunStop* stop = nullptr);

// Starts `argv` (argv[0] through resolve_program) with the core's streams, directory and
// environment, and lets it go: it is never waited for and may outlive the core. A NUL is refused as
// above. On Windows (the PowerShell error box) it starts with CREATE_NO_WINDOW and both of its
// handles are closed at once.
Status launch_detached(const std::vector<std::string>& argv);

// Starts the file `program` with `argv` as its argument vector (argv[0] included), otherwise
// as launch_detached. For re-executing the core under its own command line.
Status launch_detached_as(const std::string& program, const std::vector<std::string>& argv);

// First executable regular file named `name` in an absolute directory of PATH; nothing for
// names with a slash or when PATH is unset. Empty and relative elements are skipped: they
// would name whatever directory a child happens to run in (a cloned repository's "node").
// On Windows: the program resolve_program would start for `name` (PATH and PATHEXT, never the
// current directory); nothing for a name that holds a path.
std::optional<std::string> find_on_path(const std::string& name);

// The program to start, as an absolute path found here before any child changes directory:
// a name without a slash through the PATH rule of find_on_path (PATH unset: the system's
// default path); a path with a slash made absolute against our own directory. A name not
// found answers the system's "No such file or directory". On Windows a name is tried in each
// absolute PATH directory as written (when it has an extension), then with each PATHEXT
// suffix; PATH unset: the system and Windows folders. A batch file (.bat, .cmd) is refused any
// argument that cmd.exe would read as syntax of its own.
Result<std::string> resolve_program(const std::string& program);

}  // namespace velune::platform
