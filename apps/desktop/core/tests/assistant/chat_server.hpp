#pragma once
// A chat-completions endpoint on 127.0.0.1 that records every request it receives and
// answers with whatever the test set.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/recorded_request.hpp"

namespace velune::testing {

class ChatServer {
 public:
  ChatServer();  // listens on a free loopback port at once
  ~ChatServer();
  ChatServer(const ChatServer&) = delete;
  ChatServer& operator=(const ChatServer&) = delete;

  void respond(CannedResponse response);
  // Answers only when `hold` returns; for tests of what happens while a reply is awaited.
  void hold_replies(std::function<void()> hold);

  std::string base_url() const;  // "http://127.0.0.1:PORT"
  std::vector<RecordedRequest> requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

// A chat-completions answer whose first choice has `content_json` as message content.
std::string completion_with_content(const std::string& content_json);

}  // namespace velune::testing
