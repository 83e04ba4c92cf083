#pragma once
// The few socket calls a raw loopback peer makes, over POSIX sockets or Winsock.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace velune::testing {

// A socket of either system; Winsock's INVALID_SOCKET reads as kNoSocket too.
using Socket = std::intptr_t;
constexpr Socket kNoSocket = -1;

// A socket listening on a free port of 127.0.0.1; throws when there is none.
Socket listen_on_loopback(int& port);
// Whether `socket` has something to read (or a connection to accept) within `wait`.
bool readable(Socket socket, std::chrono::milliseconds wait);
// kNoSocket when nothing could be accepted.
Socket accept_connection(Socket listener);
// Bytes read, 0 at the end, negative on an error.
long receive_some(Socket socket, char* buffer, std::size_t size);
// Whether `socket` can take more bytes (or has failed) within `wait`.
bool writable(Socket socket, std::chrono::milliseconds wait);
// Bytes sent, 0 when the socket can take none now (it never waits), negative once the peer has
// gone (never a signal).
long send_some(Socket socket, const char* bytes, std::size_t size);
// Shuts both directions down, then closes.
void close_socket(Socket socket);

}  // namespace velune::testing
