#include "assistant/chat_server.hpp"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace velune::testing {

namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

std::string RecordedRequest::header(const std::string& lower_name) const {
  const auto [first, last] = headers.equal_range(lower_name);
  if (first == last) return "<absent>";
  if (std::next(first) != last) return "<repeated>";
  return first->second;
}

struct ChatServer::Impl {
  httplib::Server server;
  int port = 0;
  std::thread thread;
  mutable std::mutex mutex;
  CannedResponse canned{200, "application/json", completion_with_content("\"ok\""), ""};
  std::function<void()> hold;
  std::vector<RecordedRequest> recorded;

  void answer(const httplib::Request& request, httplib::Response& response) {
    RecordedRequest record{request.method, request.target, {}, request.body};
    for (const auto& [name, value] : request.headers) record.headers.emplace(lower(name), value);
    CannedResponse reply;
    std::function<void()> wait;
    {
      std::lock_guard lock(mutex);
      recorded.push_back(std::move(record));
      reply = canned;
      wait = hold;
    }
    if (wait) wait();
    response.status = reply.status;
    if (!reply.location.empty()) response.set_header("Location", reply.location);
    response.set_content(reply.body, reply.content_type.c_str());
  }
};

ChatServer::ChatServer() : m_impl(std::make_unique<Impl>()) {
  auto handler = [impl = m_impl.get()](const httplib::Request& request,
                                       httplib::Response& response) {
    impl->answer(request, response);
  };
  m_impl->server.Get(".*", handler);
  m_impl->server.Post(".*", handler);
  m_impl->port = m_impl->server.bind_to_any_port("127.0.0.1");
  if (m_impl->port <= 0) throw std::runtime_error("cannot bind a loopback port");
  m_impl->thread = std::thread([impl = m_impl.get()] { impl->server.listen_after_bind(); });
  for (int i = 0; i < 5000 && !m_impl->server.is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

ChatServer::~ChatServer() {
  m_impl->server.stop();
  if (m_impl->thread.joinable()) m_impl->thread.join();
}

void ChatServer::respond(CannedResponse response) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->canned = std::move(response);
}

void ChatServer::hold_replies(std::function<void()> hold) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->hold = std::move(hold);
}

std::string ChatServer::base_url() const {
  return "http://127.0.0.1:" + std::to_string(m_impl->port);
}

std::vector<RecordedRequest> ChatServer::requests() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->recorded;
}

std::string completion_with_content(const std::string& content_json) {
  return R"({"id":"c1","object":"chat.completion","choices":[{"index":0,"message":{"role":"assistant","content":)" +
         content_json + R"(},"finish_reason":"stop"}]})";
}

}  // namespace velune::testing
