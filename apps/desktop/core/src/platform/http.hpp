#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace velune::platform {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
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

// The standard reason phrase of a status code, or "<unknown status code>".
std::string http_reason_phrase(long status);

}  // namespace velune::platform
