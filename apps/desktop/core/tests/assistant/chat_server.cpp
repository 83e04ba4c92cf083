#include "assistant/chat_server.hpp"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "support/loopback_listener.hpp"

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

  // Last, so it stops before the state it answers from goes away.
  LoopbackListener listener{[this](const httplib::Request& request, httplib::Response& response) {
    answer(request, response);
  }};
};

ChatServer::ChatServer() : m_impl(std::make_unique<Impl>()) {}

ChatServer::~ChatServer() = default;

void ChatServer::respond(CannedResponse response) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->canned = std::move(response);
}

void ChatServer::hold_replies(std::function<void()> hold) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->hold = std::move(hold);
}

std::string ChatServer::base_url() const {
  return m_impl->listener.base_url();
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
