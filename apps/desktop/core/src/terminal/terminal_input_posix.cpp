// The session's input on POSIX systems: a non-blocking pipe the writer waits on with poll(),
// beside an eventfd that wakes it when the session closes.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "common/text.hpp"
#include "terminal/terminal_input.hpp"

namespace velune {

namespace {

// Waits until the pipe takes more input or has no reader left (0), or until `wake_fd` is
// readable (-1); an errno when waiting itself fails.
int wait_writable(int fd, int wake_fd) {
  for (;;) {
    pollfd fds[2] = {{fd, POLLOUT, 0}, {wake_fd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (fds[1].revents != 0) return -1;
    if (fds[0].revents != 0) return 0;
  }
}

}  // namespace

struct TerminalInput::System {
  int wake_fd = -1;  // readable when the writer is to stop waiting for the pipe
};

TerminalInput::System* TerminalInput::new_system() {
  return new System;
}

void TerminalInput::SystemDeleter::operator()(System* system) const {
  delete system;
}

Result<std::unique_ptr<TerminalInput>> TerminalInput::start(platform::PipeEnd pipe,
                                                            std::chrono::milliseconds stall_limit) {
  const int fd = pipe.native();
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    const int error = errno;
    pipe.close();
    return make_error(os_error_text(error));
  }
  const int wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd < 0) {
    const int error = errno;
    pipe.close();
    return make_error(os_error_text(error));
  }
  std::unique_ptr<TerminalInput> input(new TerminalInput(std::move(pipe)));
  input->m_system->wake_fd = wake_fd;
  input->m_stall_limit = stall_limit;
  return start_writer(std::move(input));
}

void TerminalInput::prepare_writer_thread() {
  pthread_setname_np(pthread_self(), "desk-stdin");
  // A child that has gone turns our write into EPIPE rather than a process-wide SIGPIPE;
  // the signal stays pending on this thread and is discarded when it ends.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
}

// A pipe whose reading end is closed everywhere reports POLLERR to the writer.
std::optional<std::string> TerminalInput::reader_gone_text() const {
  pollfd probe{m_pipe.native(), POLLOUT, 0};
  if (::poll(&probe, 1, 0) > 0 && (probe.revents & POLLERR) != 0) return os_error_text(EPIPE);
  return std::nullopt;
}

TerminalInput::Delivery TerminalInput::deliver(std::string_view chunk) {
  const int fd = m_pipe.native();
  std::size_t done = 0;
  while (done < chunk.size()) {
    const ssize_t n = ::write(fd, chunk.data() + done, chunk.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      const int waited = wait_writable(fd, m_system->wake_fd);
      if (waited < 0) return Delivery::closed();
      if (waited > 0) return Delivery::failed(os_error_text(waited));
    } else if (n == 0 || errno != EINTR) {
      return Delivery::failed(os_error_text(n == 0 ? EIO : errno));
    }
  }
  return Delivery::written();
}

void TerminalInput::stop_writer() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(m_system->wake_fd, &one, sizeof one);
  if (m_thread.joinable()) m_thread.join();
  ::close(m_system->wake_fd);
}

}  // namespace velune
