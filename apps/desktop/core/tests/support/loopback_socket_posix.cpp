/*
 * Implements the loopback socket calls over POSIX. Waiting is done with poll, and sending never
 * blocks, so a caller can alternate writable() and send_some() under its own time limit.
 */
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "support/loopback_socket.hpp"

namespace velune::testing {

namespace {

int fd_of(Socket socket) {
  return static_cast<int>(socket);
}

// Whether `events` (or a failure) come on `socket` within `wait`.
bool ready(Socket socket, short events, std::chrono::milliseconds wait) {
  // poll reports errors and hang-ups without being asked, so those count as ready too. A timeout
  // (0) and a failed poll (-1) both read as not ready.
  pollfd polled{fd_of(socket), events, 0};
  return ::poll(&polled, 1, static_cast<int>(wait.count())) > 0;
}

}  // namespace

Socket listen_on_loopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  auto* raw = reinterpret_cast<sockaddr*>(&address);
  // The port in the zeroed address is 0, which lets the kernel pick a free one; getsockname then
  // writes the chosen port back into the address.
  if (fd < 0 || ::bind(fd, raw, length) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, raw, &length) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("cannot listen on loopback");
  }
  port = ntohs(address.sin_port);
  return fd;
}

bool readable(Socket socket, std::chrono::milliseconds wait) {
  return ready(socket, POLLIN, wait);
}

bool writable(Socket socket, std::chrono::milliseconds wait) {
  return ready(socket, POLLOUT, wait);
}

Socket accept_connection(Socket listener) {
  const int fd = ::accept4(fd_of(listener), nullptr, nullptr, SOCK_CLOEXEC);
  return fd < 0 ? kNoSocket : fd;
}

long receive_some(Socket socket, char* buffer, std::size_t size) {
  return ::recv(fd_of(socket), buffer, size, 0);
}

long send_some(Socket socket, const char* bytes, std::size_t size) {
  // MSG_NOSIGNAL turns a vanished peer into an error where SIGPIPE would end the test process.
  // MSG_DONTWAIT applies to this call alone, so receives on the same socket still block.
  const long sent = ::send(fd_of(socket), bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  return sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : sent;
}

void close_socket(Socket socket) {
  ::shutdown(fd_of(socket), SHUT_RDWR);
  ::close(fd_of(socket));
}

}  // namespace velune::testing
