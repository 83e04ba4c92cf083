/*
 * Accepts loopback connections on one thread and serves each on a thread of its own: read one
 * request, record it, run the handler, close the socket. The threads share m_stopping, which the
 * loops that wait on a socket check between waits of at most 20 ms, so that the destructor can
 * join them all. The recorded requests are shared too, under m_mutex. A handler has to return once
 * the listener stops, or the destructor waits for it.
 */
#include "support/raw_listener.hpp"
#include "support/wait.hpp"

#include <algorithm>

namespace velune::testing {

namespace {

using namespace std::chrono_literals;

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

// The request line and header lines of `head` (which ends before the blank line).
void read_head(std::string_view head, RecordedRequest& request) {
  const std::size_t line_end = std::min(head.find("\r\n"), head.size());
  const std::string_view line = head.substr(0, line_end);
  request.method = std::string(line.substr(0, line.find(' ')));
  // For "GET /a HTTP/1.1" the target starts at 4 and the last space is at 6, which leaves "/a". A
  // line without a space is all method, and the min keeps the start within the line, so the target
  // is empty.
  const std::size_t target_at = std::min(request.method.size() + 1, line.size());
  request.target = std::string(line.substr(target_at, line.rfind(' ') - target_at));
  for (std::size_t from = line_end + 2; from < head.size();) {
    // The last header line has no CRLF, since the head was cut before the blank line; it ends
    // where the head does.
    const std::size_t end = std::min(head.find("\r\n", from), head.size());
    const std::string_view field = head.substr(from, end - from);
    const std::size_t colon = field.find(':');
    if (colon != std::string_view::npos) {
      request.headers.emplace(lower_ascii(std::string(field.substr(0, colon))),
                              trimmed(field.substr(colon + 1)));
    }
    from = end + 2;
  }
}

// Reads one request; false when the client went away or the listener stopped first.
bool read_request(Socket socket, const std::atomic<bool>& stopping, RecordedRequest& request) {
  std::string data;
  std::size_t head_end = std::string::npos;
  std::size_t body_length = 0;
  while (!stopping) {
    // The 4 is the blank line's CRLF CRLF: with head_end at 40 and a body of 5, the request is
    // complete at 49 bytes.
    if (head_end != std::string::npos && data.size() >= head_end + 4 + body_length) break;
    if (!readable(socket, 20ms)) continue;
    char buffer[65536];
    const long got = receive_some(socket, buffer, sizeof buffer);
    if (got <= 0) return false;
    data.append(buffer, static_cast<std::size_t>(got));
    // Searches all the data so far, because the separator may be split between two reads. Once it
    // is found, the first test keeps the head from being parsed again.
    if (head_end == std::string::npos && (head_end = data.find("\r\n\r\n")) != std::string::npos) {
      read_head(std::string_view(data).substr(0, head_end), request);
      const auto length = request.headers.find("content-length");
      body_length = length == request.headers.end() ? 0 : std::stoul(length->second);
    }
  }
  // A stop wins even over a request that has just become complete.
  if (stopping) return false;
  request.body = data.substr(head_end + 4, body_length);
  return true;
}

}  // namespace

bool PeerConnection::send(std::string_view bytes) {
  // Never one blocking send: a client that neither reads nor hangs up must not keep the
  // listener from stopping.
  while (!bytes.empty()) {
    if (m_stopping) return false;
    if (!writable(m_socket, 20ms)) continue;
    // A result of 0 removes nothing from `bytes`, so the loop comes round and checks for the stop
    // again.
    const long sent = send_some(m_socket, bytes.data(), bytes.size());
    if (sent < 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

void PeerConnection::wait_for_stop(std::chrono::milliseconds limit) const {
  (void)eventually([this] { return m_stopping.load(); }, limit);
}

RawListener::RawListener(Handler handler) : m_handler(std::move(handler)) {
  m_listen = listen_on_loopback(m_port);
  m_acceptor = std::thread([this] { accept_loop(); });
}

RawListener::~RawListener() {
  m_stopping = true;
  notify_waiters();
  // The acceptor is joined first because it alone adds to m_connections; after that the list is
  // final and can be walked without a lock. The listening socket is closed last, when no thread
  // polls it any more.
  m_acceptor.join();
  for (auto& thread : m_connections) thread.join();
  close_socket(m_listen);
}

void RawListener::accept_loop() {
  while (!m_stopping) {
    if (!readable(m_listen, 20ms)) continue;
    const Socket client = accept_connection(m_listen);
    if (client == kNoSocket) continue;
    m_connections.emplace_back([this, client] { serve(client); });
  }
}

void RawListener::serve(Socket socket) {
  RecordedRequest request;
  if (read_request(socket, m_stopping, request)) {
    {
      // Recorded before the handler runs, so that a test sees the request even while its answer is
      // held back. The lock ends with this block; otherwise requests() would block for as long as
      // the handler takes.
      std::lock_guard lock(m_mutex);
      m_requests.push_back(request);
    }
    notify_waiters();
    PeerConnection connection(socket, m_stopping);
    m_handler(request, connection);
  }
  close_socket(socket);
}

std::string RawListener::base_url() const {
  return "http://127.0.0.1:" + std::to_string(m_port);
}

std::vector<RecordedRequest> RawListener::requests() const {
  std::lock_guard lock(m_mutex);
  return m_requests;
}

std::string http_answer(int status, std::string_view body, std::string_view content_type,
                        std::string_view extra) {
  std::string answer = "HTTP/1.1 " + std::to_string(status) + " Status\r\n";
  if (!content_type.empty()) answer += "Content-Type: " + std::string(content_type) + "\r\n";
  answer += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n";
  // `extra` has to come before the empty line that ends the headers, or it would be read as body.
  answer += extra;
  answer += "\r\n";
  answer += body;
  return answer;
}

int closed_loopback_port() {
  int port = 0;
  close_socket(listen_on_loopback(port));
  return port;
}

}  // namespace velune::testing
