#include "support/loopback_server.hpp"

#include <map>
#include <mutex>

#include "support/loopback_listener.hpp"

namespace velune::testing {

struct LoopbackServer::Impl {
  struct Route {
    std::string body;
    int status;
    std::string content_type;
  };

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

  // Last, so it stops before the routes it answers from go away.
  LoopbackListener listener{[this](const httplib::Request& request, httplib::Response& response) {
    answer(request, response);
  }};
};

LoopbackServer::LoopbackServer() : m_impl(std::make_unique<Impl>()) {}

LoopbackServer::~LoopbackServer() = default;

void LoopbackServer::serve(const std::string& path, std::string body, int status,
                           std::string content_type) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->routes[path] = Impl::Route{std::move(body), status, std::move(content_type)};
}

std::string LoopbackServer::base_url() const {
  return m_impl->listener.base_url();
}

int LoopbackServer::requests(const std::string& path) const {
  std::lock_guard lock(m_impl->mutex);
  const auto it = m_impl->counts.find(path);
  return it == m_impl->counts.end() ? 0 : it->second;
}

}  // namespace velune::testing
