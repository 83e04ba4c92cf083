/*
 * Records each loopback request and answers it with a canned reply, which can be held back at a
 * gate. The request handler and the test's own calls share one state under one mutex, so a test
 * may change the reply or read the requests while the server runs.
 */
#include "assistant/chat_server.hpp"

#include <mutex>

#include "support/loopback_http.hpp"
#include "support/wait.hpp"

namespace velune::testing {

struct ChatServer::Impl {
  mutable std::mutex mutex;
  CannedResponse canned{200, "application/json", completion_with_content("\"ok\""), ""};
  std::shared_ptr<Gate> hold;  // the gate replies wait at, while a hold is out
  std::vector<RecordedRequest> recorded;

  CannedResponse answer(const RecordedRequest& request) {
    CannedResponse reply;
    std::shared_ptr<Gate> wait;
    {
      // Reply and gate are copied under the lock and the wait happens outside it: otherwise
      // requests() and respond() would block for as long as a hold lasts.
      std::lock_guard lock(mutex);
      recorded.push_back(request);
      reply = canned;
      wait = hold;
    }
    // After the recording and before the gate, so a test can see a request whose reply is still
    // held.
    notify_waiters();
    if (wait) wait->wait();
    return reply;
  }

  // Last, so it stops before the state it answers from goes away.
  LoopbackHttp http{[this](const RecordedRequest& request) { return answer(request); }};
};

ChatServer::ChatServer() : m_impl(std::make_unique<Impl>()) {}

ChatServer::~ChatServer() = default;

void ChatServer::respond(CannedResponse response) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->canned = std::move(response);
}

ChatServer::ReplyHold ChatServer::hold_replies() {
  auto gate = std::make_shared<Gate>();
  std::lock_guard lock(m_impl->mutex);
  m_impl->hold = gate;
  return ReplyHold(std::move(gate));
}

std::string ChatServer::base_url() const {
  return m_impl->http.base_url();
}

std::vector<RecordedRequest> ChatServer::requests() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->recorded;
}

std::string completion_with_content(const std::string& content_json) {
  // `content_json` goes in as raw JSON, so a string brings its own quotes and "null" gives a null
  // content.
  return R"({"id":"c1","object":"chat.completion","choices":[{"index":0,"message":{"role":"assistant","content":)" +
         content_json + R"(},"finish_reason":"stop"}]})";
}

}  // namespace velune::testing
