// The framing of a request made by a helper process and of its answer: what goes in comes out
// whole, the secret headers only in the wiped part, and anything cut short or garbled is refused.

#include "platform/http_relay.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace velune::platform::relay {
namespace {

using namespace std::chrono_literals;

// The request sets fields that a careless encoder would lose: a body with a NUL in it, a header
// with an empty value, a limit of several digits and a false flag. Tests that need a barer request
// copy this one and clear what they do not want.
HttpRequest sample() {
  HttpRequest request;
  request.method = "POST";
  request.url = "https://api.example.test/v1/chat/completions?x=1";
  // The length is given because the body holds a NUL: 20 bytes of JSON, the two Chinese characters
  // taking three bytes each, then the NUL and "tail" make 25. Built from the literal alone, the
  // string would end at the NUL and the test would no longer cover it.
  request.body = std::string("{\"content\":\"你好\"}\0tail", 25);
  request.timeout = 300000ms;
  request.stall_limit = 120000ms;
  request.max_body_bytes = 64u << 20;
  request.follow_redirects = false;
  request.headers = {{"Content-Type", "application/json"}, {"Accept", ""}};
  request.secret_headers = {
      {"Authorization", std::make_shared<const SecretText>("Bearer sk-relay-canary")}};
  return request;
}

// Joins the two parts in the order the decoder expects them, the open part first. The result is an
// ordinary string that holds the secret, which is fine here because the value is a made-up one.
std::string wire(const EncodedRequest& encoded) {
  return encoded.open + std::string(encoded.secret.view());
}

TEST(HttpRelay, ARequestComesOutAsItWentInWithTheSecretOnlyInTheWipedPart) {
  const HttpRequest request = sample();
  const EncodedRequest encoded = encode_request(request);
  // The two searches belong together: the first would also pass if the secret had been dropped
  // altogether, and the second shows that it was kept.
  EXPECT_EQ(encoded.open.find("sk-relay-canary"), std::string::npos);
  EXPECT_NE(encoded.secret.view().find("sk-relay-canary"), std::string::npos);

  const auto decoded = decode_request(wire(encoded));
  ASSERT_TRUE(decoded) << decoded.error();
  const HttpRequest& got = decoded.value();
  EXPECT_EQ(got.method, request.method);
  EXPECT_EQ(got.url, request.url);
  EXPECT_EQ(got.body, request.body);
  EXPECT_EQ(got.timeout, request.timeout);
  EXPECT_EQ(got.stall_limit, request.stall_limit);
  EXPECT_EQ(got.max_body_bytes, request.max_body_bytes);
  EXPECT_EQ(got.follow_redirects, request.follow_redirects);
  EXPECT_EQ(got.headers, request.headers);
  // Stops the test here if the list is empty, since the next lines index into it.
  ASSERT_EQ(got.secret_headers.size(), 1u);
  EXPECT_EQ(got.secret_headers[0].name, "Authorization");
  EXPECT_EQ(got.secret_headers[0].value->view(), "Bearer sk-relay-canary");
}

TEST(HttpRelay, RefusesARequestCutShortLengthenedOrFromAnotherBuild) {
  const std::string whole = wire(encode_request(sample()));
  // Tries each proper prefix, from the empty string to one byte short of the whole, so a cut
  // inside a length, inside a value or between two fields must be noticed alike.
  for (std::size_t size = 0; size < whole.size(); ++size) {
    EXPECT_FALSE(decode_request(std::string_view(whole).substr(0, size))) << size;
  }
  // One byte too many is refused as well: the decoder has to use up its input exactly.
  EXPECT_FALSE(decode_request(whole + "x"));
  std::string other = whole;
  // A field is a four-byte length, lowest byte first, followed by its text. The 4 steps over the
  // length of the first field and the 18 counts into its text, so the length stays right and only
  // the mark differs.
  other[4 + 18] = '9';  // the version in the build's mark
  EXPECT_EQ(
      decode_request(other).error(),
      "网络请求进程 desk-http.exe 读不懂收到的请求（它与本程序不是同一版本？），请求没有发出");
  // A header count far beyond the fields that follow is refused, never made room for.
  HttpRequest few = sample();
  // With both lists empty their counts are written as the text "0", which is the pattern searched
  // for below.
  few.headers.clear();
  few.secret_headers.clear();
  std::string counted = wire(encode_request(few));
  const std::string zero_headers = std::string("\x01\0\0\0", 4) + "0";
  // The search starts one byte before the last place where a match could begin, so a zero count
  // that ends the wire is passed over and the one before it is found.
  const auto at = counted.rfind(zero_headers, counted.size() - zero_headers.size() - 1);
  ASSERT_NE(at, std::string::npos);
  // The new text has ten digits and its length says 0x0a, so the field itself is well formed. Only
  // the number is false: 4294967295 headers are announced and none follow.
  counted.replace(at, zero_headers.size(), std::string("\x0a\0\0\0", 4) + "4294967295");
  EXPECT_FALSE(decode_request(counted));
}

TEST(HttpRelay, FramesComeOutWholeHoweverTheBytesArrive) {
  HttpResponse head;
  head.status = 302;
  head.content_type = "text/event-stream; charset=utf-8";
  head.redirect_url = "https://elsewhere.test/";
  // 70000 is more than two bytes can count, so the upper bytes of the frame's length are used too.
  // The 0xff bytes are not valid UTF-8 and must pass as they are.
  const std::string piece(70000, '\xff');
  const Error failure{ErrorKind::network, "服务器 120 秒内没有发送任何数据，请求已中止"};
  // Both endings, done and failed, are put in one stream so that one pass reads them both. The
  // empty piece checks that a frame without payload still comes out as a frame.
  const std::string stream = head_frame(head) + piece_frame(piece) + piece_frame("") +
                             done_frame(head) + failed_frame(failure);
  // One byte at a time splits each frame header, seven bytes cut at shifting places, and the whole
  // stream at once puts five frames into a single add().
  for (const std::size_t step : {std::size_t{1}, std::size_t{7}, stream.size()}) {
    FrameReader reader(1u << 20);
    std::vector<Frame> frames;
    for (std::size_t at = 0; at < stream.size(); at += step) {
      // After each add() the reader is emptied, because one chunk can complete several frames;
      // taking one frame per chunk would leave four behind in the last round.
      reader.add(std::string_view(stream).substr(at, step));
      while (auto frame = reader.next()) frames.push_back(std::move(*frame));
    }
    EXPECT_FALSE(reader.garbled());
    // No bytes may be left over once the last frame has been taken.
    EXPECT_FALSE(reader.partial());
    ASSERT_EQ(frames.size(), 5u) << step;
    EXPECT_EQ(frames[0].type, FrameType::head);
    const auto read = read_head(frames[0].payload);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->status, 302);
    EXPECT_EQ(read->content_type, head.content_type);
    EXPECT_EQ(read->redirect_url, head.redirect_url);
    EXPECT_EQ(frames[1].payload, piece);
    EXPECT_EQ(frames[2].payload, "");
    EXPECT_EQ(frames[3].type, FrameType::done);
    const auto error = read_failure(frames[4].payload);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, failure.kind);
    EXPECT_EQ(error->text, failure.text);
  }
}

TEST(HttpRelay, AGarbledAnswerIsToldApartFromOneNotYetWhole) {
  struct Case {
    const char* label;
    std::string bytes;
    bool garbled;
  };
  // The second length reads as 0x7fffffff, about two billion, against the limit of 1024 given to
  // the reader below. The third case keeps 8 of 11 bytes: the five-byte frame header and three of
  // six payload bytes.
  const Case cases[] = {
      {"an unknown frame type", std::string("Z\0\0\0\0", 5), true},
      {"a frame longer than allowed", std::string("P\xff\xff\xff\x7f", 5), true},
      {"half a frame", piece_frame("abcdef").substr(0, 8), false},
  };
  for (const auto& c : cases) {
    FrameReader reader(1024);
    reader.add(c.bytes);
    // All three cases yield no frame, so the caller can only tell a broken stream from an
    // unfinished one by garbled().
    EXPECT_FALSE(reader.next()) << c.label;
    EXPECT_EQ(reader.garbled(), c.garbled) << c.label;
  }
  EXPECT_FALSE(read_head("garbage"));
  // read_head takes a payload, so a whole frame with its header still on is refused.
  EXPECT_FALSE(read_head(piece_frame("x")));
  // Dropping five bytes, the type and the length, leaves the payload as read_failure expects it.
  std::string unknown_kind = failed_frame({ErrorKind::failed, "x"}).substr(5);
  // The payload starts with the kind as a field of its own, so its digit comes after four bytes of
  // length. Changing it leaves the framing whole and only the kind unknown.
  unknown_kind[4] = '9';
  EXPECT_FALSE(read_failure(unknown_kind));
}

}  // namespace
}  // namespace velune::platform::relay
