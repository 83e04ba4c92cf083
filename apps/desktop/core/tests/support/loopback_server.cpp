/*
 * Answers requests from a table of paths and counts them. Tests fill the table while server
 * threads read it, so one mutex guards both the routes and the counts.
 */
#include "support/loopback_server.hpp"

#include <map>
#include <mutex>

#include "support/loopback_http.hpp"

namespace velune::testing {

struct LoopbackServer::Impl {
  mutable std::mutex mutex;
  std::map<std::string, CannedResponse> routes;
  std::map<std::string, int> counts;

  CannedResponse answer(const RecordedRequest& request) {
    std::lock_guard lock(mutex);
    // Counted before the lookup, so requests that end in a 404 are included.
    ++counts[request.path()];
    const auto route = routes.find(request.path());
    if (route == routes.end()) return {404, "text/plain", "not found", ""};
    // The copy is made under the lock, so a later serve() for this path cannot alter a reply
    // already being sent.
    return route->second;
  }

  // Last, so it stops before the routes it answers from go away.
  LoopbackHttp http{[this](const RecordedRequest& request) { return answer(request); }};
};

LoopbackServer::LoopbackServer() : m_impl(std::make_unique<Impl>()) {}

LoopbackServer::~LoopbackServer() = default;

void LoopbackServer::serve(const std::string& path, std::string body, int status,
                           std::string content_type) {
  std::lock_guard lock(m_impl->mutex);
  // Replaces an earlier answer for the path; its request count carries on.
  m_impl->routes[path] = CannedResponse{status, std::move(content_type), std::move(body), ""};
}

std::string LoopbackServer::base_url() const {
  return m_impl->http.base_url();
}

int LoopbackServer::requests(const std::string& path) const {
  std::lock_guard lock(m_impl->mutex);
  const auto it = m_impl->counts.find(path);
  return it == m_impl->counts.end() ? 0 : it->second;
}

}  // namespace velune::testing
