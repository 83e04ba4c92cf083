#pragma once
// A bare HTTP/1.1 peer on 127.0.0.1 for the Windows tests, where no HTTP server library is
// built: each connection gets its own thread, which reads one request and hands it to the
// test's handler to answer byte by byte (or not at all). Every connection is closed after
// one answer.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace velune::testing {

struct RawRequest {
  std::string method;
  std::string target;
  std::string head;  // the header lines as sent, each ending in CRLF
  std::string body;

  // The first header of that name (any case), or "".
  std::string header(std::string_view name) const;
};

// One accepted connection, as the handler sees it.
class PeerConnection {
 public:
  PeerConnection(std::uintptr_t socket, const std::atomic<bool>& stopping)
      : m_socket(socket), m_stopping(stopping) {}
  // False once the client has gone.
  bool send(std::string_view bytes);
  // Waits until the listener stops or `limit` passes, whichever is first.
  void wait_for_stop(std::chrono::milliseconds limit = std::chrono::minutes(5)) const;

 private:
  std::uintptr_t m_socket;
  const std::atomic<bool>& m_stopping;
};

class WinsockListener {
 public:
  using Handler = std::function<void(const RawRequest&, PeerConnection&)>;

  explicit WinsockListener(Handler handler);
  ~WinsockListener();
  WinsockListener(const WinsockListener&) = delete;
  WinsockListener& operator=(const WinsockListener&) = delete;

  // "http://127.0.0.1:PORT", no trailing slash.
  std::string base_url() const;
  // Every request received so far, in arrival order.
  std::vector<RawRequest> requests() const;

 private:
  void accept_loop();
  void serve(std::uintptr_t socket);

  Handler m_handler;
  std::uintptr_t m_listen;
  int m_port = 0;
  std::atomic<bool> m_stopping{false};
  mutable std::mutex m_mutex;
  std::vector<RawRequest> m_requests;
  std::vector<std::thread> m_connections;
  std::thread m_acceptor;
};

// A complete answer with Content-Length and "Connection: close"; `extra` holds further header
// lines, each ending in CRLF.
std::string http_answer(int status, std::string_view body,
                        std::string_view content_type = "application/json",
                        std::string_view extra = {});

}  // namespace velune::testing
