#pragma once
// An HTTP server on 127.0.0.1 that hands each request, recorded, to a function and sends what
// it answers. The servers the tests use are written over this once for every system; only
// what serves the port differs (cpp-httplib on Linux, a RawListener on Windows, where no
// HTTP server library is built).

#include <functional>
#include <memory>
#include <string>

#include "support/recorded_request.hpp"

namespace velune::testing {

class LoopbackHttp {
 public:
  // Called on a server thread, possibly on several at once.
  using Answer = std::function<CannedResponse(const RecordedRequest&)>;

  explicit LoopbackHttp(Answer answer);  // listens on a free loopback port at once
  ~LoopbackHttp();                       // stops and waits for every answer in progress
  LoopbackHttp(const LoopbackHttp&) = delete;
  LoopbackHttp& operator=(const LoopbackHttp&) = delete;

  // "http://127.0.0.1:PORT", no trailing slash.
  std::string base_url() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace velune::testing
