/*
 * Serves LoopbackHttp through cpp-httplib. Each request is copied into a RecordedRequest and
 * passed to the test's function, whose CannedResponse is then copied into the library's response.
 */
#include "support/loopback_http.hpp"
#include "support/loopback_listener.hpp"

namespace velune::testing {

namespace {

RecordedRequest recorded(const httplib::Request& request) {
  RecordedRequest record{request.method, request.target, {}, request.body};
  // Names are stored in lower case, so a test finds a header however the client spelled it.
  for (const auto& [name, value] : request.headers)
    record.headers.emplace(lower_ascii(name), value);
  return record;
}

}  // namespace

struct LoopbackHttp::Impl {
  explicit Impl(Answer answer) : answer(std::move(answer)) {}

  Answer answer;
  // Last, so it stops before the function it calls goes away.
  LoopbackListener listener{[this](const httplib::Request& request, httplib::Response& response) {
    const CannedResponse reply = answer(recorded(request));
    response.status = reply.status;
    // An empty location means no redirect, so the header is left out altogether.
    if (!reply.location.empty()) response.set_header("Location", reply.location);
    response.set_content(reply.body, reply.content_type);
  }};
};

LoopbackHttp::LoopbackHttp(Answer answer) : m_impl(std::make_unique<Impl>(std::move(answer))) {}

LoopbackHttp::~LoopbackHttp() = default;

std::string LoopbackHttp::base_url() const {
  return m_impl->listener.base_url();
}

}  // namespace velune::testing
