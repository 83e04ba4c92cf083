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
};

struct HttpResponse {
  long status = 0;
  std::string content_type;
  std::string body;
};

// Blocking request through libcurl: proxies from the environment are honoured, redirects
// are followed only to http and https URLs. A failure carries the client's own description.
// A header with a line break or another control character in it is refused unsent.
Result<HttpResponse> http_request(const HttpRequest& request);

// The standard reason phrase of a status code, or "<unknown status code>".
std::string http_reason_phrase(long status);

}  // namespace velune::platform
