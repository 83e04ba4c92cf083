/*
 * Implements the loopback socket calls over Winsock. Waiting goes through select, and handles are
 * converted between SOCKET and the shared signed type at each call. Listening comes first, since
 * that is where Winsock is started for the process.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#include <stdexcept>

#include "support/loopback_socket.hpp"

namespace velune::testing {

namespace {

SOCKET as_socket(Socket socket) {
  return static_cast<SOCKET>(socket);
}

// Winsock takes lengths as int, so a larger buffer is cut to INT_MAX and the caller sees a partial
// transfer.
int clamp_size(std::size_t size) {
  return static_cast<int>(std::min<std::size_t>(size, INT_MAX));
}

// Whether `socket` can be read (or written) within `wait`. A failed connection shows in the
// exception set, not the write set.
bool ready(Socket socket, std::chrono::milliseconds wait, bool for_writing) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(as_socket(socket), &set);
  // Copied before the call, because select overwrites the sets it is given.
  fd_set failed = set;
  const long ms = static_cast<long>(wait.count());
  // Splits milliseconds into seconds and microseconds: 1500 becomes 1 and 500000.
  timeval limit{ms / 1000, (ms % 1000) * 1000};
  // Winsock ignores the first argument. A timeout (0) and SOCKET_ERROR both read as not ready.
  return for_writing ? select(0, nullptr, &set, &failed, &limit) > 0
                     : select(0, &set, nullptr, nullptr, &limit) > 0;
}

}  // namespace

Socket listen_on_loopback(int& port) {
  // A static local is initialised once even with several threads, so later listeners reuse the
  // first result, including a failure.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) throw std::runtime_error("WSAStartup failed");
  const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  auto* raw = reinterpret_cast<sockaddr*>(&address);
  // Port 0 in the zeroed address asks for any free port, and getsockname fills in the one that was
  // given. The checks stop at the first failure, so no call receives an invalid socket.
  if (listener == INVALID_SOCKET || bind(listener, raw, length) != 0 || listen(listener, 64) != 0 ||
      getsockname(listener, raw, &length) != 0) {
    if (listener != INVALID_SOCKET) closesocket(listener);
    throw std::runtime_error("cannot listen on loopback");
  }
  port = ntohs(address.sin_port);
  return static_cast<Socket>(listener);
}

bool readable(Socket socket, std::chrono::milliseconds wait) {
  return ready(socket, wait, false);
}

bool writable(Socket socket, std::chrono::milliseconds wait) {
  return ready(socket, wait, true);
}

Socket accept_connection(Socket listener) {
  const SOCKET client = accept(as_socket(listener), nullptr, nullptr);
  return client == INVALID_SOCKET ? kNoSocket : static_cast<Socket>(client);
}

long receive_some(Socket socket, char* buffer, std::size_t size) {
  return recv(as_socket(socket), buffer, clamp_size(size), 0);
}

long send_some(Socket socket, const char* bytes, std::size_t size) {
  // Winsock has no per-call flag for this: the socket stays non-blocking from its first send on,
  // which only the sending side of a peer ever reaches.
  u_long non_blocking = 1;
  if (ioctlsocket(as_socket(socket), FIONBIO, &non_blocking) != 0) return -1;
  const int sent = ::send(as_socket(socket), bytes, clamp_size(size), 0);
  // A full send buffer becomes 0, meaning try again once writable; other errors stay negative as
  // SOCKET_ERROR.
  return sent == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK ? 0 : sent;
}

void close_socket(Socket socket) {
  shutdown(as_socket(socket), SD_BOTH);
  closesocket(as_socket(socket));
}

}  // namespace velune::testing
