#pragma once
// A chat-completions endpoint on 127.0.0.1 that records every request it receives and
// answers with whatever the test set.

#include <memory>
#include <string>
#include <vector>

#include "support/gate.hpp"
#include "support/recorded_request.hpp"

namespace velune::testing {

class ChatServer {
 public:
  ChatServer();  // listens on a free loopback port at once
  ~ChatServer();
  ChatServer(const ChatServer&) = delete;
  ChatServer& operator=(const ChatServer&) = delete;

  // While one lives, replies wait: for tests of what happens while a reply is awaited. They go
  // out at release() or, at the latest, when the hold goes away, so that a test that ends early
  // never leaves a request waiting.
  class ReplyHold {
   public:
    explicit ReplyHold(std::shared_ptr<Gate> gate) : m_gate(std::move(gate)) {}
    ~ReplyHold() { release(); }
    ReplyHold(const ReplyHold&) = delete;
    ReplyHold& operator=(const ReplyHold&) = delete;
    void release() { m_gate->open(); }

   private:
    std::shared_ptr<Gate> m_gate;
  };

  void respond(CannedResponse response);
  [[nodiscard]] ReplyHold hold_replies();

  std::string base_url() const;  // "http://127.0.0.1:PORT"
  std::vector<RecordedRequest> requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

// A chat-completions answer whose first choice has `content_json` as message content.
std::string completion_with_content(const std::string& content_json);

}  // namespace velune::testing
