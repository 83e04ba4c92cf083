#include "support/loopback_server.hpp"

#include <httplib.h>

#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace velune::testing {

struct LoopbackServer::Impl {
  struct Route {
    std::string body;
    int status;
    std::string content_type;
  };

  httplib::Server server;
  int port = 0;
  std::thread thread;
  mutable std::mutex mutex;
  std::map<std::string, Route> routes;
  std::map<std::string, int> counts;

  void answer(const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(mutex);
    ++counts[request.path];
    const auto route = routes.find(request.path);
    if (route == routes.end()) {
      response.status = 404;
      response.set_content("not found", "text/plain");
      return;
    }
    response.status = route->second.status;
    response.set_content(route->second.body, route->second.content_type.c_str());
  }
};

LoopbackServer::LoopbackServer() : m_impl(std::make_unique<Impl>()) {
  // Handlers are fixed before listening; routes change under the lock instead.
  auto handler = [impl = m_impl.get()](const httplib::Request& request,
                                       httplib::Response& response) {
    impl->answer(request, response);
  };
  m_impl->server.Get(".*", handler);
  m_impl->server.Post(".*", handler);
  m_impl->port = m_impl->server.bind_to_any_port("127.0.0.1");
  if (m_impl->port <= 0) throw std::runtime_error("cannot bind a loopback port");
  m_impl->thread = std::thread([impl = m_impl.get()] { impl->server.listen_after_bind(); });
  // stop() is only heard once the accept loop runs.
  for (int i = 0; i < 5000 && !m_impl->server.is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

LoopbackServer::~LoopbackServer() {
  m_impl->server.stop();
  if (m_impl->thread.joinable()) m_impl->thread.join();
}

void LoopbackServer::serve(const std::string& path, std::string body, int status,
                           std::string content_type) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->routes[path] = Impl::Route{std::move(body), status, std::move(content_type)};
}

std::string LoopbackServer::base_url() const {
  return "http://127.0.0.1:" + std::to_string(m_impl->port);
}

int LoopbackServer::requests(const std::string& path) const {
  std::lock_guard lock(m_impl->mutex);
  const auto it = m_impl->counts.find(path);
  return it == m_impl->counts.end() ? 0 : it->second;
}

}  // namespace velune::testing
