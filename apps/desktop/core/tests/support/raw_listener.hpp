#pragma once
// A bare HTTP/1.1 peer on 127.0.0.1, for tests that must control the bytes on the wire (an
// answer that trickles, stalls or never comes): each connection gets its own thread, which
// reads one request and hands it to the test's handler to answer byte by byte (or not at all).
// Every connection is closed after one answer.

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/loopback_socket.hpp"
#include "support/recorded_request.hpp"

namespace velune::testing {

// One accepted connection, as the handler sees it.
class PeerConnection {
 public:
  PeerConnection(Socket socket, const std::atomic<bool>& stopping)
      : m_socket(socket), m_stopping(stopping) {}
  // False once the client has gone or the listener stops; never blocks past the stop.
  bool send(std::string_view bytes);
  // Waits until the listener stops or `limit` passes, whichever is first.
  void wait_for_stop(std::chrono::milliseconds limit = std::chrono::minutes(5)) const;

 private:
  Socket m_socket;
  const std::atomic<bool>& m_stopping;
};

class RawListener {
 public:
  using Handler = std::function<void(const RecordedRequest&, PeerConnection&)>;

  explicit RawListener(Handler handler);
  // Stops accepting, ends every handler's wait_for_stop and closes every connection.
  ~RawListener();
  RawListener(const RawListener&) = delete;
  RawListener& operator=(const RawListener&) = delete;

  // "http://127.0.0.1:PORT", no trailing slash.
  std::string base_url() const;
  // Every request received so far, in arrival order.
  std::vector<RecordedRequest> requests() const;

 private:
  void accept_loop();
  void serve(Socket socket);

  Handler m_handler;
  Socket m_listen = kNoSocket;
  int m_port = 0;
  std::atomic<bool> m_stopping{false};
  mutable std::mutex m_mutex;
  std::vector<RecordedRequest> m_requests;
  std::vector<std::thread> m_connections;
  std::thread m_acceptor;
};

// Reads each request and never answers; hangs up on every connection when it goes.
class SilentPeer : public RawListener {
 public:
  SilentPeer()
      : RawListener([](const RecordedRequest&, PeerConnection& peer) { peer.wait_for_stop(); }) {}
};

// A complete answer with Content-Length and "Connection: close"; `extra` holds further header
// lines, each ending in CRLF.
std::string http_answer(int status, std::string_view body,
                        std::string_view content_type = "application/json",
                        std::string_view extra = {});

// A loopback port on which nothing listens (any more).
int closed_loopback_port();

}  // namespace velune::testing
