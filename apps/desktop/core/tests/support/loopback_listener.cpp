#include "support/loopback_listener.hpp"
#include "support/wait.hpp"

#include <chrono>
#include <stdexcept>

namespace velune::testing {

LoopbackListener::LoopbackListener(httplib::Server::Handler handler) {
  // Handlers are fixed before listening; servers change their answers under their own lock.
  m_server.Get(".*", handler);
  m_server.Post(".*", handler);
  m_port = m_server.bind_to_any_port("127.0.0.1");
  if (m_port <= 0) throw std::runtime_error("cannot bind a loopback port");
  m_thread = std::thread([this] { m_server.listen_after_bind(); });
  // stop() is only heard once the accept loop runs.
  (void)eventually([this] { return m_server.is_running(); }, std::chrono::seconds(5));
}

LoopbackListener::~LoopbackListener() {
  m_server.stop();
  if (m_thread.joinable()) m_thread.join();
}

std::string LoopbackListener::base_url() const {
  return "http://127.0.0.1:" + std::to_string(m_port);
}

}  // namespace velune::testing
