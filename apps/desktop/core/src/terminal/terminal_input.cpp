#include "terminal/terminal_input.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "common/text.hpp"

namespace velune {

namespace {

// A pipe whose reading end is closed everywhere reports POLLERR to the writer.
bool reader_gone(int fd) {
  pollfd probe{fd, POLLOUT, 0};
  return ::poll(&probe, 1, 0) > 0 && (probe.revents & POLLERR) != 0;
}

}  // namespace

Result<std::unique_ptr<TerminalInput>> TerminalInput::start(platform::PipeEnd pipe) {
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
  std::unique_ptr<TerminalInput> input(new TerminalInput(std::move(pipe), fd, wake_fd));
  try {
    input->m_thread = std::thread([raw = input.get()] { raw->run(); });
  } catch (const std::system_error& error) {
    return make_error(error.what());  // the destructor closes both ends
  }
  return input;
}

TerminalInput::TerminalInput(platform::PipeEnd pipe, int fd, int wake_fd)
    : m_pipe(std::move(pipe)), m_fd(fd), m_wake_fd(wake_fd) {}

TerminalInput::~TerminalInput() {
  {
    std::lock_guard lock(m_mutex);
    m_closing = true;
  }
  m_wake.notify_all();
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(m_wake_fd, &one, sizeof one);
  if (m_thread.joinable()) m_thread.join();
  ::close(m_wake_fd);
  m_pipe.close();
}

Status TerminalInput::write(std::string_view bytes) {
  std::lock_guard lock(m_mutex);
  if (m_failure) return make_error(*m_failure);
  if (bytes.empty()) return {};
  if (reader_gone(m_fd)) return make_error(os_error_text(EPIPE));
  if (bytes.size() > kMaxQueuedInput - m_queued) return make_error(std::string(kInputBacklogText));
  m_queue.emplace_back(bytes);
  m_queued += bytes.size();
  m_wake.notify_one();
  return {};
}

void TerminalInput::run() {
  pthread_setname_np(pthread_self(), "desk-stdin");
  // A child that has gone turns our write into EPIPE rather than a process-wide SIGPIPE;
  // the signal stays pending on this thread and is discarded when it ends.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);

  std::unique_lock lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [this] { return m_closing || !m_queue.empty(); });
    if (m_closing) return;
    const std::string chunk = std::move(m_queue.front());
    m_queue.pop_front();
    lock.unlock();
    const int outcome = deliver(chunk);
    lock.lock();
    m_queued -= chunk.size();
    if (outcome < 0) return;
    if (outcome > 0) {
      m_failure = os_error_text(outcome);
      m_queue.clear();
      m_queued = 0;
    }
  }
}

int TerminalInput::deliver(std::string_view chunk) {
  std::size_t done = 0;
  while (done < chunk.size()) {
    const ssize_t n = ::write(m_fd, chunk.data() + done, chunk.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      if (const int waited = wait_writable(); waited != 0) return waited;
    } else if (n == 0 || errno != EINTR) {
      return n == 0 ? EIO : errno;
    }
  }
  return 0;
}

// Waits until the pipe takes more input or has no reader left (0), or until told to close
// (-1); an errno when waiting itself fails.
int TerminalInput::wait_writable() {
  for (;;) {
    pollfd fds[2] = {{m_fd, POLLOUT, 0}, {m_wake_fd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (fds[1].revents != 0) return -1;
    if (fds[0].revents != 0) return 0;
  }
}

}  // namespace velune
