#include "support/winsock_listener.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace velune::testing {

namespace {

SOCKET as_socket(std::uintptr_t socket) {
  return static_cast<SOCKET>(socket);
}

// Whether `socket` has something to read within `ms`.
bool readable(SOCKET socket, long ms) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(socket, &set);
  timeval wait{ms / 1000, (ms % 1000) * 1000};
  return select(0, &set, nullptr, nullptr, &wait) > 0;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Reads one request; false when the client went away or the listener stopped first.
bool read_request(SOCKET socket, const std::atomic<bool>& stopping, RawRequest& request) {
  std::string data;
  std::size_t head_end = std::string::npos;
  std::size_t body_length = 0;
  while (!stopping) {
    if (head_end != std::string::npos && data.size() >= head_end + 4 + body_length) break;
    if (!readable(socket, 20)) continue;
    char buffer[65536];
    const int got = recv(socket, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    data.append(buffer, static_cast<std::size_t>(got));
    if (head_end == std::string::npos && (head_end = data.find("\r\n\r\n")) != std::string::npos) {
      const std::size_t line_end = data.find("\r\n");
      const std::string line = data.substr(0, line_end);
      request.method = line.substr(0, line.find(' '));
      request.target =
          line.substr(request.method.size() + 1, line.rfind(' ') - request.method.size() - 1);
      request.head = data.substr(line_end + 2, head_end - line_end);
      const std::string length = request.header("Content-Length");
      body_length = length.empty() ? 0 : std::stoul(length);
    }
  }
  if (stopping) return false;
  request.body = data.substr(head_end + 4, body_length);
  return true;
}

}  // namespace

std::string RawRequest::header(std::string_view name) const {
  const std::string wanted = lower(name) + ":";
  std::size_t from = 0;
  while (from < head.size()) {
    const std::size_t end = head.find("\r\n", from);
    const std::string line = head.substr(from, end - from);
    if (lower(line).starts_with(wanted)) {
      std::string value = line.substr(wanted.size());
      value.erase(0, value.find_first_not_of(' '));
      return value;
    }
    if (end == std::string::npos) break;
    from = end + 2;
  }
  return {};
}

bool PeerConnection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20));
    const int sent = ::send(as_socket(m_socket), bytes.data(), chunk, 0);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

void PeerConnection::wait_for_stop(std::chrono::milliseconds limit) const {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!m_stopping && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

WinsockListener::WinsockListener(Handler handler) : m_handler(std::move(handler)) {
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
  if (listener == INVALID_SOCKET || bind(listener, raw, length) != 0 || listen(listener, 64) != 0 ||
      getsockname(listener, raw, &length) != 0) {
    throw std::runtime_error("cannot listen on loopback");
  }
  m_listen = listener;
  m_port = ntohs(address.sin_port);
  m_acceptor = std::thread([this] { accept_loop(); });
}

WinsockListener::~WinsockListener() {
  m_stopping = true;
  m_acceptor.join();
  for (auto& thread : m_connections) thread.join();
  closesocket(as_socket(m_listen));
}

void WinsockListener::accept_loop() {
  while (!m_stopping) {
    if (!readable(as_socket(m_listen), 20)) continue;
    const SOCKET client = accept(as_socket(m_listen), nullptr, nullptr);
    if (client == INVALID_SOCKET) continue;
    m_connections.emplace_back([this, client] { serve(client); });
  }
}

void WinsockListener::serve(std::uintptr_t socket) {
  RawRequest request;
  if (read_request(as_socket(socket), m_stopping, request)) {
    {
      std::lock_guard lock(m_mutex);
      m_requests.push_back(request);
    }
    PeerConnection connection(socket, m_stopping);
    m_handler(request, connection);
  }
  shutdown(as_socket(socket), SD_BOTH);
  closesocket(as_socket(socket));
}

std::string WinsockListener::base_url() const {
  return "http://127.0.0.1:" + std::to_string(m_port);
}

std::vector<RawRequest> WinsockListener::requests() const {
  std::lock_guard lock(m_mutex);
  return m_requests;
}

std::string http_answer(int status, std::string_view body, std::string_view content_type,
                        std::string_view extra) {
  std::string answer = "HTTP/1.1 " + std::to_string(status) + " Status\r\n";
  if (!content_type.empty()) answer += "Content-Type: " + std::string(content_type) + "\r\n";
  answer += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n";
  answer += extra;
  answer += "\r\n";
  answer += body;
  return answer;
}

}  // namespace velune::testing
