#pragma once
// An HTTP server on 127.0.0.1 for tests that need a registry or download server.

#include <memory>
#include <string>

namespace velune::testing {

class LoopbackServer {
 public:
  LoopbackServer();  // listens on a free loopback port at once
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Answers GET `path` with this body; paths not set answer 404.
  void serve(const std::string& path, std::string body, int status = 200,
             std::string content_type = "application/json");

  // "http://127.0.0.1:PORT", no trailing slash.
  std::string base_url() const;

  // How many requests arrived for `path` (any method).
  int requests(const std::string& path) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace velune::testing
