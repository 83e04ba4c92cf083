// The HTTP client itself: where redirects may lead, which proxy carries a request, and the body
// limit. Its callers each keep one test that their requests pass through it.

#include "platform/http.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/loopback_listener.hpp"
#include "support/test_env.hpp"

namespace velune {
namespace {

using platform::http_request;
using platform::HttpRequest;

// The document and the file's content share no text, so the body of a reply shows that the
// redirect reached the server, and a search for the second string shows whether the local file
// leaked.
constexpr const char* kDocument = R"({"version": "1.0.0"})";
constexpr const char* kSecret = "local file content";

// What a redirect comes to: the target's body, the redirect answered as it came, or a refusal
// that carries nothing of the target.
enum class Redirect { followed, answered, refused };

// A row keeps placeholders in its location because rows are built before any test runs, when
// neither the listener's address nor the sandbox file exists yet.
struct RedirectCase {
  const char* label;
  std::string location;  // "{origin}" and "{file}" stand for the server and a local file
  bool follow;
  Redirect outcome;
};

// GoogleTest finds this by argument-dependent lookup, so it has to sit in the namespace of the
// type. Without it a failing row would be printed as raw bytes.
void PrintTo(const RedirectCase& row, std::ostream* out) {
  *out << row.label;
}

class HttpRedirects : public testing::SandboxTest,
                      public ::testing::WithParamInterface<RedirectCase> {};

// Each row starts at /moved, is sent on to its location and is judged by what http_request hands
// back.
TEST_P(HttpRedirects, LeadOnlyWhereTheRowSays) {
  const RedirectCase& row = GetParam();
  const std::string file = write_file(root() / "secret.json", kSecret).string();
  std::string origin;
  // Both strings are declared before the server because its handler refers to `location`: locals
  // are destroyed in reverse order, so the listener goes first.
  std::string location = row.location;
  testing::LoopbackListener server([&](const httplib::Request& request, httplib::Response& reply) {
    // Leaving here skips the 302 below, so /doc is the one path that answers with the document.
    // Every other path, /moved among them, redirects.
    if (request.path == "/doc") return reply.set_content(kDocument, "application/json");
    reply.status = 302;
    reply.set_header("Location", location);
  });
  // The address is known only once the listener exists, so the placeholders are filled in after it
  // is built. This must be done before http_request runs, since the handler reads `location` when
  // a request arrives.
  origin = server.base_url();
  if (const auto at = location.find("{origin}"); at != std::string::npos)
    location.replace(at, 8, origin);
  if (const auto at = location.find("{file}"); at != std::string::npos)
    location.replace(at, 6, file);

  HttpRequest request;
  request.url = origin + "/moved";
  request.follow_redirects = row.follow;
  const auto response = http_request(request);
  switch (row.outcome) {
    case Redirect::followed:
      ASSERT_TRUE(response) << response.error();
      EXPECT_EQ(response.value().status, 200);
      EXPECT_EQ(response.value().body, kDocument);
      break;
    case Redirect::answered:
      ASSERT_TRUE(response) << response.error();
      EXPECT_EQ(response.value().status, 302);
      // The location is already absolute here, so it has to come back exactly as the server sent
      // it.
      EXPECT_EQ(response.value().redirect_url, location);
      break;
    case Redirect::refused:
      ASSERT_FALSE(response) << "followed " << location;
      // Even the error text may not quote the file, since callers can show or log it.
      EXPECT_EQ(response.error().find(kSecret), std::string::npos);
      break;
  }
}

// The first two rows share a location and differ only in `follow`, which shows that the switch
// alone decides between 200 and 302. All the others leave following on. The labels become test
// names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Locations, HttpRedirects,
    ::testing::Values(RedirectCase{"HttpIsFollowed", "{origin}/doc", true, Redirect::followed},
                      RedirectCase{"NotFollowedWhenOff", "{origin}/doc", false, Redirect::answered},
                      RedirectCase{"File", "file://{file}", true, Redirect::refused},
                      RedirectCase{"Ftp", "ftp://127.0.0.1:9/latest.json", true, Redirect::refused},
                      RedirectCase{"Dict", "dict://127.0.0.1:9/x", true, Redirect::refused},
                      RedirectCase{"Gopher", "gopher://127.0.0.1:9/x", true, Redirect::refused},
                      RedirectCase{"Scp", "scp://127.0.0.1/etc/passwd", true, Redirect::refused},
                      RedirectCase{"Telnet", "telnet://127.0.0.1:9", true, Redirect::refused},
                      RedirectCase{"Ldap", "ldap://127.0.0.1:9/x", true, Redirect::refused},
                      RedirectCase{"Smb", "smb://127.0.0.1/x", true, Redirect::refused}),
    [](const auto& info) { return std::string(info.param.label); });

// Which server answers a plain-http request: the proxy the environment names, or the origin
// itself when no_proxy lists it.
struct ProxyCase {
  const char* label;
  const char* no_proxy;  // null: unset
  // Chooses the host in the URL: a name that cannot resolve, or the address of the origin
  // listener.
  bool to_unresolvable_host;
  bool through_proxy;
};

void PrintTo(const ProxyCase& row, std::ostream* out) {
  *out << row.label;
}

class HttpProxies : public testing::SandboxTest, public ::testing::WithParamInterface<ProxyCase> {};

// Two listeners answer with different bodies, so the body tells who served the request, and
// `proxied` tells what the proxy was asked for.
TEST_P(HttpProxies, CarryTheRequestOrStepAsideAsTheRowSays) {
  const ProxyCase& row = GetParam();
  // The proxy's handler fills `proxied` on a listener thread while the test reads it on its own,
  // so both sides take this lock. Both objects are declared ahead of the listener that uses them.
  std::mutex mutex;
  std::vector<std::string> proxied;
  testing::LoopbackListener proxy([&](const httplib::Request& request, httplib::Response& reply) {
    std::lock_guard lock(mutex);
    proxied.push_back(request.target);
    reply.set_content("via proxy", "text/plain");
  });
  testing::LoopbackListener origin([&](const httplib::Request&, httplib::Response& reply) {
    reply.set_content("direct", "text/plain");
  });
  set_env("http_proxy", proxy.base_url());
  // A null row removes the variable instead of setting it to an empty string.
  set_env("no_proxy", row.no_proxy ? std::optional<std::string>(row.no_proxy) : std::nullopt);
  // The upper-case spelling is cleared too, so that a value from the machine running the tests
  // cannot decide the outcome.
  set_env("NO_PROXY", std::nullopt);

  // A name that does not resolve: only the proxy can answer for it.
  const std::string base =
      row.to_unresolvable_host ? "http://downloads.velune.invalid" : origin.base_url();
  HttpRequest request;
  request.url = base + "/downloads/latest.json";
  const auto response = http_request(request);
  ASSERT_TRUE(response) << response.error();
  std::lock_guard lock(mutex);
  if (row.through_proxy) {
    EXPECT_EQ(response.value().body, "via proxy");
    // A client sends a proxy the whole URL as the request target, not just the path, so the one
    // recorded entry must equal the URL asked for.
    EXPECT_EQ(proxied, std::vector<std::string>{request.url});
  } else {
    EXPECT_EQ(response.value().body, "direct");
    // The proxy is up and would have answered, so an empty list shows that it was passed over and
    // not merely unreachable.
    EXPECT_TRUE(proxied.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Environment, HttpProxies,
    ::testing::Values(ProxyCase{"HttpProxyCarriesPlainHttp", nullptr, true, true},
                      ProxyCase{"NoProxySendsTheOriginDirect", "127.0.0.1", false, false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(HttpBody, LargerThanTheLimitIsCutWithAClearError) {
  // Pieces of 64 KiB: the server would need 128 of them for its 8 MiB, while the 1 MiB limit is
  // used up after 16.
  const std::string piece(64 << 10, ' ');
  testing::LoopbackListener server([&](const httplib::Request&, httplib::Response& reply) {
    reply.set_chunked_content_provider("application/json",
                                       [&](std::size_t offset, httplib::DataSink& sink) {
                                         // A chunked reply announces no length, so the client
                                         // cannot refuse it from the head and has to count what
                                         // arrives.
                                         if (offset >= (8u << 20)) {
                                           sink.done();
                                           return true;
                                         }
                                         // The result is passed on, so a connection the client has
                                         // closed also ends the provider.
                                         return sink.write(piece.data(), piece.size());
                                       });
  });
  HttpRequest request;
  request.url = server.base_url() + "/big";
  request.max_body_bytes = 1u << 20;
  const auto response = http_request(request);
  // Going over the limit gives an error and not a shortened body, which a caller could take for
  // the whole one. The text names the limit from the request: 1 << 20 bytes reads as 1 MiB.
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error(), "响应过大：超过 1 MiB 上限");
}

}  // namespace
}  // namespace velune
