#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/app_handle.hpp"
#include "common/result.hpp"
#include "platform/session_process.hpp"

namespace velune {

// The one embedded CLI session: the child and its input, each behind its own lock (never held
// together; start and stop take the input first), and the reader threads that turn the
// child's output into "terminal-output" events.
//
// Destruction stops the session (input closed, child killed and reaped), ends every reader
// without further events and joins it. The event sink the readers were given must outlive
// this object and must not block for good while it is destroyed.
class TerminalState {
 public:
  TerminalState();
  ~TerminalState();
  TerminalState(const TerminalState&) = delete;
  TerminalState& operator=(const TerminalState&) = delete;

  struct Impl;
  Impl& impl() { return *m_impl; }

 private:
  std::unique_ptr<Impl> m_impl;
};

// How a session starts besides its directory: on a terminal device (the default) or on three
// pipes, and the device's first size.
struct TerminalStart {
  std::optional<std::string> cwd;
  std::optional<platform::SessionDevice> device;  // nothing: the stored choice
  std::optional<platform::TerminalSize> size;     // nothing: the last size given, else 80 x 24
};

// Stops any earlier session and starts the CLI in `cwd` (verbatim), else in the workspace
// directory, on a terminal device of its own (TERM and COLORTERM set for it, its output all on
// "stdout") or with its three standard streams piped. Answers the new session's number, which
// marks each of its "terminal-output" events; numbers grow from 1 with every start.
Result<std::uint64_t> spawn_velune_terminal(const AppHandle& app, TerminalState& state,
                                            const TerminalStart& start);
Result<std::uint64_t> spawn_velune_terminal(const AppHandle& app, TerminalState& state,
                                            const std::optional<std::string>& cwd);

// The size of the page's terminal changed: the session's terminal device takes it (its
// programs hear SIGWINCH) and later starts begin with it. Sizes outside 1..65535 are refused.
Status resize_velune_terminal(TerminalState& state, std::uint32_t cols, std::uint32_t rows);

// Queues the bytes of `data` for the child's input; never waits for the child to read.
Status write_velune_terminal(TerminalState& state, const std::string& data);

// Closes the child's input and hangs up its terminal, then ends its whole process group: asked
// to end, forced after a short grace, the child reaped.
Status stop_velune_terminal(TerminalState& state);

// What the current session runs on (a terminal device where the system gave one, else pipes);
// nothing when no session was started since the last stop.
std::optional<platform::SessionDevice> velune_terminal_device(TerminalState& state);

// For the end of the process: stops the session and refuses every later start. A start
// already under way on another thread is waited for (its launch is short) and its child is
// stopped too, so no session child outlives the process.
void close_velune_terminal(TerminalState& state);

}  // namespace velune
