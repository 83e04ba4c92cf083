#pragma once
// The part every loopback test server shares: a free 127.0.0.1 port, served from its own
// thread, stopped and joined on destruction.

#include <httplib.h>

#include <string>
#include <thread>

namespace velune::testing {

class LoopbackListener {
 public:
  // Every GET and POST goes to `handler`, which may run on any server thread.
  explicit LoopbackListener(httplib::Server::Handler handler);
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  // "http://127.0.0.1:PORT", no trailing slash.
  std::string base_url() const;

 private:
  httplib::Server m_server;
  int m_port = 0;
  std::thread m_thread;
};

}  // namespace velune::testing
