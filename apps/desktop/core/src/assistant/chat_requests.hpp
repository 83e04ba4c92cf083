#pragma once
// The chats in flight by the page's request id, so that a stop can reach the one it names.

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "common/result.hpp"
#include "platform/http.hpp"

namespace velune {

class ChatRequests {
 public:
  // How many stops of chats that have not started yet are remembered.
  static constexpr std::size_t kEarlyStops = 64;

  // Registers a chat; its stop is already stopped when a stop for it came first. An id that
  // is running already is refused.
  Result<std::shared_ptr<platform::HttpStop>> begin(const std::string& id);
  void end(const std::string& id);
  // Stops the chat if it runs; otherwise remembers the id for a chat still waiting to start.
  void stop(const std::string& id);

 private:
  std::mutex m_mutex;
  std::map<std::string, std::shared_ptr<platform::HttpStop>, std::less<>> m_running;
  std::deque<std::string> m_early;
};

// The process's one registry: chats run on the dispatcher's workers, stops on its command
// thread.
ChatRequests& chat_requests();

}  // namespace velune
