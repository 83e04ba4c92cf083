// The Windows build's decisions that need no Windows to check: following
// redirects.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/redirect_target.hpp"

namespace velune::platform::windows {
namespace {

// Table-driven checks of three redirect decisions: where a Location value leads, whether that
// target may be followed, and which method the next request uses. Resolving filters nothing by
// scheme, so file and ftp targets come back unchanged here and it is redirect_allowed that refuses
// them.
TEST(RedirectTarget, ResolvesLocationsAgainstTheUrlThatAnswered) {
  // The port, query and fragment each matter: relative targets keep 8080, an empty or
  // fragment-only location keeps ?x=1, and #top never carries over.
  const std::string base = "http://a.test:8080/v1/chat/completions?x=1#top";
  struct Case {
    const char* location;
    const char* target;
  };
  // Relative paths start from the base's directory, /v1/chat/, so "../models" gives /v1/models;
  // surplus ".." steps stop at the root.
  const Case cases[] = {
      {"https://b.test/new", "https://b.test/new"},
      {"HTTP://B.test", "HTTP://B.test/"},
      {"//c.test/p?q", "http://c.test/p?q"},
      {"/root", "http://a.test:8080/root"},
      {"next", "http://a.test:8080/v1/chat/next"},
      {"../models", "http://a.test:8080/v1/models"},
      {"../../../../up", "http://a.test:8080/up"},
      {"./same/./dir/", "http://a.test:8080/v1/chat/same/dir/"},
      {"a/b/..", "http://a.test:8080/v1/chat/a/"},
      {"?y=2", "http://a.test:8080/v1/chat/completions?y=2"},
      {"", "http://a.test:8080/v1/chat/completions?x=1"},
      {"#frag", "http://a.test:8080/v1/chat/completions?x=1"},
      {"/p#frag", "http://a.test:8080/p"},
      {"file:///etc/passwd", "file:///etc/passwd"},
      {"ftp://127.0.0.1:9/latest.json", "ftp://127.0.0.1:9/latest.json"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_location(base, c.location), c.target) << c.location;
  // A base with no path still needs a slash between host and relative name.
  EXPECT_EQ(resolve_location("http://a.test", "x"), "http://a.test/x");
}

TEST(RedirectTarget, FollowsOnlyToHttpAndHttpsAndNeverDownFromHttps) {
  struct Case {
    const char* target;
    // Expected result when the second argument is false; from_https is for true, where plain http
    // is refused as well.
    bool from_http;
    bool from_https;
  };
  const Case cases[] = {
      {"http://b.test/", true, false},       {"https://b.test/", true, true},
      {"HTTPS://b.test/", true, true},       {"file:///etc/passwd", false, false},
      {"ftp://b.test/x", false, false},      {"gopher://b.test/x", false, false},
      {"javascript:alert(1)", false, false}, {"no scheme", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(redirect_allowed(c.target, false), c.from_http) << c.target;
    EXPECT_EQ(redirect_allowed(c.target, true), c.from_https) << c.target;
  }
}

TEST(RedirectTarget, ChangesTheMethodAsBrowsersDo) {
  struct Case {
    long status;
    const char* method;
    const char* after;
  };
  // 301 and 302 turn POST into GET but leave PUT alone; 303 turns PUT into GET too, yet keeps
  // HEAD; 307 and 308 keep POST.
  const Case cases[] = {{301, "POST", "GET"},  {302, "POST", "GET"},  {303, "POST", "GET"},
                        {303, "PUT", "GET"},   {303, "HEAD", "HEAD"}, {307, "POST", "POST"},
                        {308, "POST", "POST"}, {301, "GET", "GET"},   {302, "PUT", "PUT"}};
  for (const auto& c : cases) {
    EXPECT_EQ(method_after_redirect(c.status, c.method), c.after) << c.status << " " << c.method;
  }
  // Both ends of the range count: 300 and 399 are redirects, 400 is not.
  EXPECT_TRUE(is_redirect_status(300));
  EXPECT_TRUE(is_redirect_status(399));
  EXPECT_FALSE(is_redirect_status(200));
  EXPECT_FALSE(is_redirect_status(400));
}

}  // namespace
}  // namespace velune::platform::windows
