/*
 * Serves LoopbackHttp over a RawListener, which already delivers recorded requests; the reply is
 * written to the peer as HTTP text.
 */
#include "support/loopback_http.hpp"
#include "support/raw_listener.hpp"

namespace velune::testing {

struct LoopbackHttp::Impl {
  explicit Impl(Answer answer) : answer(std::move(answer)) {}

  Answer answer;
  // Last, so it stops before the function it calls goes away.
  RawListener listener{[this](const RecordedRequest& request, PeerConnection& peer) {
    const CannedResponse reply = answer(request);
    // Builds a complete header line: "/next" becomes "Location: /next" with its CR LF, and an
    // empty location adds nothing.
    const std::string location =
        reply.location.empty() ? "" : "Location: " + reply.location + "\r\n";
    peer.send(http_answer(reply.status, reply.body, reply.content_type, location));
  }};
};

LoopbackHttp::LoopbackHttp(Answer answer) : m_impl(std::make_unique<Impl>(std::move(answer))) {}

LoopbackHttp::~LoopbackHttp() = default;

std::string LoopbackHttp::base_url() const {
  return m_impl->listener.base_url();
}

}  // namespace velune::testing
