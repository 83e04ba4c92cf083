#pragma once
// What every HTTP backend shares: refusing unsafe headers, and the client's own error texts.

#include <chrono>
#include <cstddef>
#include <string>

#include "common/result.hpp"
#include "platform/http.hpp"

namespace velune::platform {

// A header name that is a token and a value without line breaks or other control characters
// (a line break would end the header early and start one of the sender's choosing).
Status check_request_headers(const HttpRequest& request);

// The error of a body larger than `limit` bytes.
std::string body_too_large_text(std::size_t limit);

// The error of an exchange in which nothing moved for `limit`.
std::string stall_text(std::chrono::milliseconds limit);

}  // namespace velune::platform
