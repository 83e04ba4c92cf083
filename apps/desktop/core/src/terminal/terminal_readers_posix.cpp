#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "common/text.hpp"
#include "terminal/terminal_output.hpp"
#include "terminal/terminal_readers.hpp"
#include "terminal/terminal_readers_posix.hpp"

namespace velune {

namespace {

// Waits for the pipe or the stop signal, whichever comes first; no timeout.
ChunkRead read_or_stop(int fd, int stop_fd, char* target) {
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    const nfds_t count = stop_fd >= 0 ? 2 : 1;
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      return ChunkRead::failed(os_error_text(errno));
    }
    if (count == 2 && fds[1].revents != 0) return ChunkRead::stopped();
    if (fds[0].revents == 0) continue;
    const ssize_t got = ::read(fd, target, kTerminalReadSize);
    if (got > 0) return ChunkRead::of(static_cast<std::size_t>(got));
    // A terminal device whose other side every program has closed reads as EIO.
    if (got == 0 || errno == EIO) return ChunkRead::ended();
    if (errno == EINTR || errno == EAGAIN) continue;
    return ChunkRead::failed(os_error_text(errno));
  }
}

}  // namespace

void pump_terminal_stream(EventSink& events, int fd, std::string_view stream, int stop_fd,
                          std::uint64_t session) {
  pump_terminal_reads(events, stream, session,
                      [fd, stop_fd](char* target) { return read_or_stop(fd, stop_fd, target); });
}

// An eventfd that every reader polls beside its pipe; readable once the set shuts down.
struct TerminalReaders::System {
  int stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
};

// Nothing per reader.
struct TerminalReaders::ReaderSystem {};

TerminalReaders::System* TerminalReaders::new_system() {
  return new System;
}

TerminalReaders::ReaderSystem* TerminalReaders::new_reader_system() {
  return nullptr;
}

void TerminalReaders::SystemDeleter::operator()(System* system) const {
  if (system->stop_fd >= 0) ::close(system->stop_fd);
  delete system;
}

void TerminalReaders::SystemDeleter::operator()(ReaderSystem* system) const {
  delete system;
}

TerminalReaders::TerminalReaders() : m_system(new_system()) {}

TerminalReaders::~TerminalReaders() {
  shutdown();
}

void TerminalReaders::prepare_reader_thread(Reader&, const std::string& stream) {
  pthread_setname_np(pthread_self(), ("desk-" + stream).c_str());
}

ChunkRead TerminalReaders::read_chunk(platform::PipeEnd::Native pipe, char* target) {
  return read_or_stop(pipe, m_system->stop_fd, target);
}

// The ended process group closes the pipes and the hung-up terminal device ends its reads.
void TerminalReaders::hang_up(std::uint64_t) {}

void TerminalReaders::shutdown() {
  std::lock_guard lock(m_mutex);
  if (m_system->stop_fd >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_system->stop_fd, &one, sizeof one);
  }
  for (auto& reader : m_readers) reader.thread.join();
  m_readers.clear();
}

}  // namespace velune
