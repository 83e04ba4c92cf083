#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "platform/secret_text.hpp"

namespace velune::platform {

struct HttpResponse;

// Ends a request from another thread: the request stops reading at once and fails with
// http_stopped_text(). A stop that comes before the request starts ends it before it sends.
class HttpStop {
 public:
  void stop();
  bool stopped() const;

  // For the backends: `wake` is called (once, under this object's lock) by stop() while it is
  // set, or at once when the stop came first, to break the request's wait. Cleared before what
  // it wakes goes away.
  void set_wake(std::function<void()> wake);
  void clear_wake();

 private:
  mutable std::mutex m_mutex;
  bool m_stopped = false;
  std::function<void()> m_wake;
};

// Each piece of the body as it arrives, with the head already known (status and content
// type filled in, body not yet complete). Returning false ends the transfer at once; the
// request then fails with http_stopped_text().
using HttpPieceHandler = std::function<bool(const HttpResponse& head, std::string_view piece)>;

// A header whose value is a secret (an API key): the backends build its line in memory that is
// wiped afterwards and kept out of core dumps, never in ordinary strings.
struct SecretHeader {
  std::string name;
  std::shared_ptr<const SecretText> value;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<SecretHeader> secret_headers;  // sent after `headers`
  std::string body;
  // Limit for the whole exchange; zero means none.
  std::chrono::milliseconds timeout{0};
  // Larger bodies fail with a clear error instead of filling memory.
  std::size_t max_body_bytes = 64u << 20;
  // Redirects are followed (to http and https only, never from https down to http) unless
  // this is off; then a redirect is answered as it came, with its target in redirect_url.
  bool follow_redirects = true;
  // Ends the request when no byte moves either way for this long, however long the whole
  // exchange may take; zero means no such limit.
  std::chrono::milliseconds stall_limit{0};
  // Optional: sees the body piece by piece (it is still collected whole in the response).
  HttpPieceHandler on_piece;
  // Optional: lets another thread end the request.
  std::shared_ptr<HttpStop> stop;
};

struct HttpResponse {
  long status = 0;
  std::string content_type;
  std::string body;
  // Where a redirect that was not followed points; empty otherwise.
  std::string redirect_url;
};

// Blocking request through the system's client (libcurl on Linux, honouring proxies from the
// environment; WinHTTP on Windows, honouring the system's proxy settings). Redirects are
// followed only to http and https URLs. A failure carries the client's own description.
// A header with a line break or another control character in it, or a URL with a NUL in it,
// is refused unsent.
Result<HttpResponse> http_request(const HttpRequest& request);

// The error of a request ended through its HttpStop or by its piece handler.
std::string http_stopped_text();

// The standard reason phrase of a status code, or "<unknown status code>".
std::string http_reason_phrase(long status);

}  // namespace velune::platform
