#pragma once
// The interactive session's child: started on a terminal device of its own or on three pipes,
// as the leader of a process group that ends with it. Each system has its own backend
// (session_process_linux.cpp, session_process_windows.cpp).

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "common/result.hpp"
#include "platform/process.hpp"

namespace velune::platform {

// "pty": the child's three standard streams are one pseudo-terminal, its input and output
// reach us through the terminal's other side. "pipes": three pipes, no terminal at all.
enum class SessionDevice { terminal, pipes };

struct TerminalSize {
  std::uint16_t cols = 80;
  std::uint16_t rows = 24;
};

// A started session child. Destruction ends it as end() does.
class SessionProcess {
 public:
  struct Impl;
  explicit SessionProcess(std::unique_ptr<Impl> impl);
  SessionProcess(SessionProcess&&) noexcept;
  SessionProcess& operator=(SessionProcess&&) noexcept;
  ~SessionProcess();

  // What the session was started on; pipes where the system gave no terminal device.
  SessionDevice device() const;

  // Each end can be taken once. On a terminal device input and output are the terminal's
  // other side (two handles of it) and there is no error end.
  PipeEnd take_input();
  PipeEnd take_output();
  PipeEnd take_error();

  // Gives the terminal a new size; the child's foreground programs hear of it (SIGWINCH).
  // Nothing to do on pipes.
  Status resize(TerminalSize size);

  // Ends the session's whole process group: the terminal hung up, a polite request to end
  // (SIGHUP and SIGTERM; on Windows the child is ended at once), then, when anything of the
  // group is left after `grace`, forcible termination; the child is reaped. Calling it again
  // does nothing.
  void end(std::chrono::milliseconds grace);

  // The child's process id, for tests and logs.
  long pid() const;

 private:
  std::unique_ptr<Impl> m_impl;
};

// The time a session child has to end by itself when asked to.
inline constexpr std::chrono::milliseconds kSessionEndGrace{1500};

// Starts `request` as a session child on `device`, with a terminal of `size`. On Windows a
// terminal device is a pseudo console where the system has one; where it cannot be made the
// child runs on pipes (device() says which).
Result<SessionProcess> spawn_session(const SpawnRequest& request, SessionDevice device,
                                     TerminalSize size);

}  // namespace velune::platform
