// The WinHTTP client against loopback peers: what comes back, what goes out, the body limit,
// the redirect rules and the two time limits, all as the Linux client behaves. Each test runs
// twice: as a plain request, made in this process, and with a secret header, made by the helper
// process (desk-http.exe) that ends with it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/http.hpp"
#include "support/process_census.hpp"
#include "support/raw_listener.hpp"
#include "support/wait.hpp"

namespace velune::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::http_answer;
using testing::PeerConnection;
using testing::RawListener;
using testing::RecordedRequest;
using testing::SilentPeer;

// Leaves all but the address at its default: the method, which the redirect tests show to be GET,
// and the limits. Each test then sets only what it is about.
HttpRequest get(const std::string& url) {
  HttpRequest request;
  request.url = url;
  return request;
}

constexpr const char* kSecretValue = "Bearer sk-relayed";

// `request` with a secret header, which has the helper process make it.
HttpRequest with_secret(HttpRequest request) {
  request.secret_headers.push_back({"X-Secret", std::make_shared<const SecretText>(kSecretValue)});
  return request;
}

class WinHttpClient : public ::testing::TestWithParam<bool> {
 protected:
  // False is the row made in this process, true the one made by the helper.
  bool relayed() const { return GetParam(); }
  // `request` made as the row says: here, or by the helper.
  Result<HttpResponse> fetch(HttpRequest request) const {
    // The secret header is the only difference between the two rows: http_request picks the helper
    // because of it. Expectations that hold for both rows therefore compare the two ways with each
    // other.
    return http_request(relayed() ? with_secret(std::move(request)) : request);
  }
};

// The second argument names the rows, so a failure reads as Relayed or HereInProcess and not as a
// bare index.
INSTANTIATE_TEST_SUITE_P(Ways, WinHttpClient, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Relayed" : "HereInProcess"; });

TEST_P(WinHttpClient, ReturnsStatusContentTypeAndBodyUnchanged) {
  struct Case {
    int status;
    const char* content_type;
    std::string body;
  };
  // The third body is 16 bytes: the 15 written and the literal's closing NUL. It has a NUL in the
  // middle and one at the end, and both must arrive. The error statuses are answers like any
  // other, not failures of the exchange.
  const Case cases[] = {
      {200, "application/json; charset=utf-8", R"({"version": "0.3.0"})"},
      {404, "text/html", "<h1>missing</h1>"},
      {500, "text/plain", std::string("\xff\xfe bytes \0 kept", 16)},
      {200, "", ""},
  };
  for (const auto& c : cases) {
    RawListener server([&](const RecordedRequest&, PeerConnection& peer) {
      peer.send(http_answer(c.status, c.body, c.content_type));
    });
    const auto response = fetch(get(server.base_url() + "/x"));
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response.value().status, c.status);
    EXPECT_EQ(response.value().content_type, c.content_type);
    EXPECT_EQ(response.value().body, c.body);
    // Stays empty for an answer that is no redirect.
    EXPECT_EQ(response.value().redirect_url, "");
  }
}

TEST_P(WinHttpClient, SendsTheMethodPathHeadersAndBodyAndNothingOfItsOwn) {
  RawListener server(
      [](const RecordedRequest&, PeerConnection& peer) { peer.send(http_answer(200, "{}")); });
  // The fragment after # is for the client alone and must be missing from the target seen below,
  // while the query must be kept.
  HttpRequest request = get(server.base_url() + "/v1/chat/completions?x=1#not-sent");
  request.method = "POST";
  request.body = R"({"messages":[{"content":"你好"}]})";
  request.headers = {{"Authorization", "Bearer sk-test"}, {"Content-Type", "application/json"}};
  const auto response = fetch(request);
  ASSERT_TRUE(response) << response.error();
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/v1/chat/completions?x=1");
  EXPECT_EQ(seen[0].header("authorization"), "Bearer sk-test");
  EXPECT_EQ(seen[0].header("content-type"), "application/json");
  // "<absent>" is what the recorder gives for a header that was not sent, so a client that adds
  // its own user agent or cookies fails here.
  EXPECT_EQ(seen[0].header("user-agent"), "<absent>");
  EXPECT_EQ(seen[0].header("cookie"), "<absent>");
  // Shows that the secret value reaches the server in the relayed row, and that the row made in
  // this process carries no such header.
  EXPECT_EQ(seen[0].header("x-secret"), relayed() ? kSecretValue : "<absent>");
  EXPECT_EQ(seen[0].body, request.body);
}

TEST_P(WinHttpClient, RefusesUnsafeRequestsUnsent) {
  RawListener server(
      [](const RecordedRequest&, PeerConnection& peer) { peer.send(http_answer(200, "{}")); });
  HttpRequest split = get(server.base_url() + "/");
  // Sent as it stands, the line break would end this header and start a second one, X-Injected,
  // chosen by whoever supplied the value.
  split.headers = {{"Authorization", "Bearer a\r\nX-Injected: 1"}};
  EXPECT_EQ(fetch(split).error(), "HTTP 请求头 Authorization 的值含有换行或其他控制字符");
  HttpRequest accented = get(server.base_url() + "/");
  // The two escaped bytes are é in UTF-8.
  accented.headers = {{"X-Key", "caf\xC3\xA9"}};
  EXPECT_EQ(fetch(accented).error(), "HTTP 请求头 X-Key 的值含有非 ASCII 字符");
  // The length of 14 keeps the NUL and what follows it. Code that reads the address as a C string
  // would stop at "/a" and make a different request from the one asked for.
  HttpRequest nul = get(server.base_url() + std::string("/a\0@evil.test/", 14));
  EXPECT_FALSE(fetch(nul));
  // Only the presence of an error is checked for these addresses, not its wording.
  for (const char* url : {"ftp://127.0.0.1:9/latest.json", "file:///C:/windows/win.ini", ""}) {
    const auto response = fetch(get(url));
    ASSERT_FALSE(response) << url;
    EXPECT_FALSE(response.error().empty()) << url;
  }
  // Checked last, after all the refusals, since one request that slipped through would show up
  // here.
  EXPECT_TRUE(server.requests().empty());
}

TEST_P(WinHttpClient, CutsABodyAtItsLimitWithAClearError) {
  // Counted on the server's thread and read on this one, hence atomic.
  std::atomic<std::size_t> sent{0};
  // Announces a gigabyte and sends it in 1 MiB pieces until the client hangs up.
  RawListener server([&](const RecordedRequest&, PeerConnection& peer) {
    const std::string piece(1 << 20, ' ');
    if (!peer.send("HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\n\r\n")) return;
    // 1024 pieces of 1 MiB are exactly the 1073741824 bytes announced. A failed send means the
    // client has hung up and ends the loop early.
    for (int i = 0; i < 1024 && peer.send(piece); ++i) sent += piece.size();
  });
  // A small limit: Wine reads about 2 MiB/s, so the default 64 MiB would take half a minute.
  HttpRequest big = get(server.base_url() + "/big");
  big.max_body_bytes = 4u << 20;
  const auto response = fetch(big);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error(), "响应过大：超过 4 MiB 上限");
  // The bound is far above the 4 MiB limit because the count is of bytes handed to the system, and
  // socket buffers can take more than the client has read. It still tells a client that hung up
  // from one that read the whole gigabyte.
  EXPECT_LT(sent.load(), std::size_t{256} << 20) << "the client kept reading past its limit";

  // Serves 1048576 bytes at /at and one more elsewhere, to pin the limit to the byte: a body of
  // exactly the limit passes and the next byte is refused.
  RawListener exact([](const RecordedRequest& request, PeerConnection& peer) {
    peer.send(
        http_answer(200, std::string(request.target == "/at" ? 1 << 20 : (1 << 20) + 1, 'x')));
  });
  HttpRequest at = get(exact.base_url() + "/at");
  at.max_body_bytes = 1 << 20;
  EXPECT_TRUE(fetch(at));
  HttpRequest over = get(exact.base_url() + "/over");
  over.max_body_bytes = 1 << 20;
  EXPECT_EQ(fetch(over).error(), "响应过大：超过 1 MiB 上限");
}

// Answers /hop/N with a redirect to /hop/N-1 and /hop/0 with the document; other paths with
// whatever `location` says.
class RedirectServer {
 public:
  // The handler keeps `this`, so the object must stay where it was built.
  explicit RedirectServer(std::string location = {})
      : m_location(std::move(location)),
        m_server([this](const RecordedRequest& r, PeerConnection& p) { answer(r, p); }) {}
  std::string url(const std::string& path) const { return m_server.base_url() + path; }
  std::vector<RecordedRequest> requests() const { return m_server.requests(); }

 private:
  void answer(const RecordedRequest& request, PeerConnection& peer) {
    if (request.target.starts_with("/hop/")) {
      // Five characters are the length of "/hop/", so "/hop/10" gives 10.
      const int n = std::stoi(request.target.substr(5));
      if (n == 0) {
        // The body repeats the method of the final request, which lets a test see whether a
        // redirect changed it.
        peer.send(http_answer(200, R"({"method": ")" + request.method + "\"}"));
      } else {
        peer.send(http_answer(302, "", "", "Location: /hop/" + std::to_string(n - 1) + "\r\n"));
      }
      return;
    }
    // The paths /303 and /307 answer with their own number and the rest with 302, so a test picks
    // the status through the address.
    const int status = request.target == "/303" ? 303 : request.target == "/307" ? 307 : 302;
    peer.send(http_answer(status, "moved", "text/plain", "Location: " + m_location + "\r\n"));
  }
  // Declared before m_server, and so built before it and destroyed after it: the handler reads
  // this string from the moment the listener can take a connection.
  std::string m_location;
  RawListener m_server;
};

TEST_P(WinHttpClient, FollowsUpToTenRedirectsOverHttp) {
  RedirectServer server;
  // /hop/10 takes ten redirects to reach /hop/0, which makes 11 requests with the first one.
  // /hop/11 needs one redirect more and must fail.
  const auto ten = fetch(get(server.url("/hop/10")));
  ASSERT_TRUE(ten) << ten.error();
  EXPECT_EQ(ten.value().status, 200);
  EXPECT_EQ(ten.value().body, R"({"method": "GET"})");
  EXPECT_EQ(server.requests().size(), 11u);
  const auto eleven = fetch(get(server.url("/hop/11")));
  ASSERT_FALSE(eleven);
  EXPECT_FALSE(eleven.error().empty());
}

TEST_P(WinHttpClient, RefusesRedirectsToOtherSchemesAndReadsNothingThere) {
  for (const char* location :
       {"file:///C:/windows/win.ini", "ftp://127.0.0.1:9/latest.json", "gopher://127.0.0.1:9/x"}) {
    RedirectServer server(location);
    const auto response = fetch(get(server.url("/start")));
    ASSERT_FALSE(response) << "followed " << location;
    // Only the first location contains this name; for it the error must not carry the file's path.
    EXPECT_EQ(response.error().find("win.ini"), std::string::npos);
  }
}

TEST_P(WinHttpClient, ChangesOrKeepsTheMethodAsTheStatusSays) {
  RedirectServer server("/hop/0");
  // 303 asks for the new address to be fetched with GET, so the POST must turn into one.
  HttpRequest post = get(server.url("/303"));
  post.method = "POST";
  post.body = "payload";
  auto response = fetch(post);
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response.value().body, R"({"method": "GET"})");
  // The same request goes out again, its method and body unchanged by the first exchange. 307
  // demands that both are repeated at the new address.
  post.url = server.url("/307");
  response = fetch(post);
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response.value().body, R"({"method": "POST"})");
  // The last request is the one to /hop/0, so this is the body after the redirect and not the one
  // first sent.
  EXPECT_EQ(server.requests().back().body, "payload");
}

TEST_P(WinHttpClient, WithoutFollowingAnswersTheRedirectAndWhereItPoints) {
  // Resolved against /v1/chat/completions, the dots step from /v1/chat/ up to /v1/, which gives
  // /v1/elsewhere?k=v. The caller gets that full address and not the header's text.
  RedirectServer server("../elsewhere?k=v");
  HttpRequest request = get(server.url("/v1/chat/completions"));
  request.method = "POST";
  request.follow_redirects = false;
  const auto response = fetch(request);
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response.value().status, 302);
  EXPECT_EQ(response.value().redirect_url, server.url("/v1/elsewhere?k=v"));
  EXPECT_EQ(response.value().body, "moved");
  // One request means that the target was reported but not visited.
  EXPECT_EQ(server.requests().size(), 1u);
}

// Sends the head, then one byte every `pause` for `bytes` bytes.
void trickle(PeerConnection& peer, std::size_t bytes, std::chrono::milliseconds pause) {
  // The length is announced first, so a client that has fewer bytes knows the body is not
  // finished.
  if (!peer.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(bytes) + "\r\n\r\n"))
    return;
  for (std::size_t i = 0; i < bytes; ++i) {
    std::this_thread::sleep_for(pause);
    // A failed send means the client has gone; returning spares the thread the remaining pauses.
    if (!peer.send("x")) return;
  }
}

TEST_P(WinHttpClient, EndsTheWholeExchangeAtItsTimeLimitEvenWhileBytesArrive) {
  SilentPeer silent;
  // 60 bytes at 100 ms take six seconds, four times the limit, yet no single gap is long. Only a
  // limit on the whole exchange ends it in time.
  RawListener trickling(
      [](const RecordedRequest&, PeerConnection& peer) { trickle(peer, 60, 100ms); });
  const RawListener* servers[] = {&silent, &trickling};
  for (const auto* server : servers) {
    HttpRequest request = get(server->base_url() + "/");
    request.timeout = 1500ms;
    const auto start = Clock::now();
    const auto response = fetch(request);
    const auto elapsed = Clock::now() - start;
    ASSERT_FALSE(response);
    EXPECT_NE(response.error().find("timed out"), std::string::npos) << response.error();
    // The lower bound leaves 100 ms for coarse timers. The upper one is below the six seconds of
    // the trickle, so an exchange that merely ran to its end would not pass.
    EXPECT_GE(elapsed, 1400ms);
    EXPECT_LT(elapsed, 5s);
  }
}

TEST_P(WinHttpClient, EndsAtTheStallLimitOnlyWhenNothingMoves) {
  SilentPeer silent;
  HttpRequest request = get(silent.base_url() + "/");
  request.stall_limit = 1s;
  const auto start = Clock::now();
  const auto stalled = fetch(request);
  ASSERT_FALSE(stalled);
  // The message names the limit in seconds, so it changes with the value set above.
  EXPECT_EQ(stalled.error(), "服务器 1 秒内没有发送任何数据，请求已中止");
  EXPECT_LT(Clock::now() - start, 5s);

  // Eight bytes at 400 ms take 3.2 seconds, over three times the stall limit that `request` still
  // has, but each gap is shorter than it. A limit counted from the start, not from the last byte,
  // would fail here.
  RawListener slow([](const RecordedRequest&, PeerConnection& peer) { trickle(peer, 8, 400ms); });
  request.url = slow.base_url() + "/";
  const auto read = fetch(request);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read.value().body, "xxxxxxxx");
}

TEST_P(WinHttpClient, ReportsAClosedPortInTheSystemsWords) {
  std::string url;
  {
    // Closed again at the end of this block, after its address was taken, so the fetch below meets
    // a port on which this listener no longer answers.
    RawListener gone([](const RecordedRequest&, PeerConnection&) {});
    url = gone.base_url() + "/";
  }
  const auto response = fetch(get(url));
  ASSERT_FALSE(response);
  EXPECT_FALSE(response.error().empty());
}

TEST(WinHttpRelay, HandsOnEachPieceAsItArrives) {
  // The two flags tie the threads together: the piece handler sets the first one, and the server
  // notes in the second whether it saw that before sending the rest.
  std::atomic<bool> first_seen{false};
  std::atomic<bool> seen_before_rest{false};
  RawListener server([&](const RecordedRequest&, PeerConnection& peer) {
    // "first" is 5 of the 11 bytes announced, so the client knows that more is to come.
    if (!peer.send("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                   "Content-Length: 11\r\n\r\nfirst")) {
      return;
    }
    // The server holds back the rest until the handler has run. With a relay that collects the
    // whole body first, the wait runs out, the flag stays false and the test fails without
    // hanging.
    seen_before_rest = testing::eventually([&] { return first_seen.load(); });
    peer.send("second");
  });
  HttpRequest request = with_secret(get(server.base_url() + "/stream"));
  std::vector<std::string> pieces;
  request.on_piece = [&](const HttpResponse& head, std::string_view piece) {
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.content_type, "text/event-stream");
    pieces.emplace_back(piece);
    first_seen = true;
    // True asks for the rest; the next test returns false here to end the exchange.
    return true;
  };
  const auto response = http_request(request);
  ASSERT_TRUE(response) << response.error();
  EXPECT_TRUE(seen_before_rest) << "the first piece waited for the rest of the body";
  // The body is still gathered in full although each piece was also handed on.
  EXPECT_EQ(response.value().body, "firstsecond");
  ASSERT_FALSE(pieces.empty());
  // Only the first piece has a fixed boundary, set by the server's wait, so the number of pieces
  // after it is not checked.
  EXPECT_EQ(pieces.front(), "first");
}

// However a relayed request is ended early, it ends at once, as stopped, and its helper with it.
TEST(WinHttpRelay, EndedEarlyItEndsAtOnceAndLeavesNoHelper) {
  enum class End { stop_from_another_thread, piece_handler_says_no, stopped_before_it_starts };
  for (const End end :
       {End::stop_from_another_thread, End::piece_handler_says_no, End::stopped_before_it_starts}) {
    SCOPED_TRACE(static_cast<int>(end));
    // A head, one byte, then nothing until the client hangs up.
    RawListener server([](const RecordedRequest&, PeerConnection& peer) {
      // 999 of the announced bytes never come, so the exchange cannot end by itself. The peer
      // keeps the connection open, since closing it would be a failure of another kind.
      if (peer.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nx")) peer.wait_for_stop();
    });
    // Counted before the request and compared afterwards, so children that were already there do
    // not matter.
    const std::size_t children = testing::children_of_this_process();
    HttpRequest request = with_secret(get(server.base_url() + "/"));
    request.stop = std::make_shared<HttpStop>();
    std::atomic<bool> piece_seen{false};
    request.on_piece = [&](const HttpResponse&, std::string_view) {
      piece_seen = true;
      return end != End::piece_handler_says_no;
    };
    if (end == End::stopped_before_it_starts) request.stop->stop();
    // Holds an error until the thread replaces it. The thread writes it and this one reads it only
    // after join(), so it needs no lock.
    Result<HttpResponse> response = make_error("not run");
    std::thread run([&] { response = http_request(request); });
    if (end == End::stop_from_another_thread) {
      // Waits for the first byte, so that the stop falls in the middle of the body and not before
      // the helper has started.
      ASSERT_TRUE(testing::eventually([&] { return piece_seen.load(); }));
      request.stop->stop();
    }
    run.join();
    ASSERT_FALSE(response);
    // All three ways must give the same kind and text; a caller can tell a request that was
    // stopped from one that failed.
    EXPECT_EQ(response.error_kind(), ErrorKind::cancelled);
    EXPECT_EQ(response.error(), http_stopped_text());
    // Polled, because the system may count the helper for a moment after the request has returned.
    EXPECT_TRUE(testing::eventually([&] {
      return testing::children_of_this_process() == children;
    })) << "a helper outlived its request";
  }
}

}  // namespace
}  // namespace velune::platform
