#pragma once
// Where a redirect leads and whether to go there, for an HTTP client that follows redirects
// itself (WinHTTP's own following cannot refuse a target the way the Linux client does).

#include <optional>
#include <string>
#include <string_view>

namespace velune::platform::windows {

// The absolute URL that `location` names when read against `base` (RFC 3986 resolution, dot
// segments removed, no fragment). `location` itself when `base` has no scheme and authority.
std::string resolve_location(std::string_view base, std::string_view location);

// The lower-case scheme of an absolute URL, or nothing when it has none.
std::optional<std::string> url_scheme(std::string_view url);

// Whether a redirect to `target` is followed: only to http and https, and never down to http
// once the exchange began on https (`started_secure`).
bool redirect_allowed(std::string_view target, bool started_secure);

// The statuses whose Location header is a redirect to follow.
bool is_redirect_status(long status);

// The method after a redirect: 303 turns every method but HEAD into GET, and 301 and 302 turn
// POST into GET (as browsers and the Linux client do); 307 and 308 keep the method and body.
std::string method_after_redirect(long status, const std::string& method);

}  // namespace velune::platform::windows
