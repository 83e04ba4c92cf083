// The session child on Windows: three pipes through the process backend. The child is ended
// by the backend's own termination; the terminal device falls back to pipes.
#include <windows.h>

#include "platform/session_process.hpp"

namespace velune::platform {

// Holds the child and the pipe ends taken from it, and ends the child when destroyed. The
// destructor's body runs before the members go, so the kill comes while any pipe ends not yet
// taken are still open.
struct SessionProcess::Impl {
  std::optional<ChildProcess> child;
  PipeEnd input;
  PipeEnd output;
  PipeEnd error;
  long pid = -1;
  bool ended = false;

  ~Impl() { end(); }

  void end() {
    if (ended || !child) return;
    // Set before the kill, so a second call, such as the destructor's after an explicit end,
    // returns at the check above.
    ended = true;
    child->kill();
    (void)child->wait();
  }
};

SessionProcess::SessionProcess(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
SessionProcess::SessionProcess(SessionProcess&&) noexcept = default;
SessionProcess& SessionProcess::operator=(SessionProcess&&) noexcept = default;
SessionProcess::~SessionProcess() = default;

SessionDevice SessionProcess::device() const {
  return SessionDevice::pipes;
}

// A moved-from object has no Impl, hence the check here and in the other accessors.
PipeEnd SessionProcess::take_input() {
  return m_impl ? std::move(m_impl->input) : PipeEnd();
}

PipeEnd SessionProcess::take_output() {
  return m_impl ? std::move(m_impl->output) : PipeEnd();
}

PipeEnd SessionProcess::take_error() {
  return m_impl ? std::move(m_impl->error) : PipeEnd();
}

Status SessionProcess::resize(TerminalSize) {
  return {};
}

// The time span is ignored: the kill is immediate, and the call then waits for the child.
void SessionProcess::end(std::chrono::milliseconds) {
  if (m_impl) m_impl->end();
}

long SessionProcess::pid() const {
  return m_impl ? m_impl->pid : -1;
}

Result<SessionProcess> spawn_session(const SpawnRequest& request, SessionDevice, TerminalSize) {
  auto started = spawn_piped(request);
  if (!started) return std::move(started).take_error();
  auto impl = std::make_unique<SessionProcess::Impl>();
  // From here on the Impl owns the child, so leaving early would also end it.
  impl->child.emplace(std::move(started).value());
  impl->input = impl->child->take_stdin();
  impl->output = impl->child->take_stdout();
  impl->error = impl->child->take_stderr();
  return SessionProcess(std::move(impl));
}

}  // namespace velune::platform
