/*
 * Keeps a map from request id to stop handle and a bounded queue of early stops under one mutex,
 * so a stop from another thread takes effect whether it comes before or after begin().
 */
#include "assistant/chat_requests.hpp"

#include <algorithm>

namespace velune {

Result<std::shared_ptr<platform::HttpStop>> ChatRequests::begin(const std::string& id) {
  std::lock_guard lock(m_mutex);
  if (m_running.contains(id)) return make_error("助手请求编号 " + id + " 已在进行中");
  auto stop = std::make_shared<platform::HttpStop>();
  if (const auto early = std::find(m_early.begin(), m_early.end(), id); early != m_early.end()) {
    m_early.erase(early);
    stop->stop();
  }
  m_running.emplace(id, stop);
  return stop;
}

void ChatRequests::end(const std::string& id) {
  std::lock_guard lock(m_mutex);
  m_running.erase(id);
}

void ChatRequests::stop(const std::string& id) {
  std::shared_ptr<platform::HttpStop> running;
  {
    std::lock_guard lock(m_mutex);
    if (const auto found = m_running.find(id); found != m_running.end()) {
      running = found->second;
    } else {
      if (m_early.size() == kEarlyStops) m_early.pop_front();
      m_early.push_back(id);
    }
  }
  // Called after the lock is released; the copied shared_ptr keeps the handle alive even if end()
  // erases its entry in between.
  if (running) running->stop();
}

ChatRequests& chat_requests() {
  static ChatRequests requests;
  return requests;
}

}  // namespace velune
