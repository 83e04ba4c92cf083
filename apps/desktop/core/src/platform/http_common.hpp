#pragma once
// What every HTTP backend shares: refusing unsafe headers, and the client's own error texts.

#include <chrono>
#include <cstddef>
#include <string>

#include "common/result.hpp"
#include "platform/http.hpp"

namespace velune::platform {

// What every system refuses before it sends anything: a header name that is not a token, a value
// with a line break or another control character (a line break would end the header early and
// start one of the sender's choosing), and a URL holding a NUL (it would be cut short and the
// request sent somewhere else). Each backend checks its request with this first.
Status check_http_request(const HttpRequest& request);

// Whether the request's HttpStop, if it has one, has been told to stop.
bool stop_requested(const HttpRequest& request);

// The error of a body larger than `limit` bytes.
std::string body_too_large_text(std::size_t limit);

// The error of an exchange in which nothing moved for `limit`.
std::string stall_text(std::chrono::milliseconds limit);

}  // namespace velune::platform
