// The HTTP paths under a hostile or broken network: a server that never answers, one that
// trickles, a body of 1 GB, malformed documents and redirects to other schemes (the proxies
// named by the environment are Linux's: network_faults_posix_test.cpp). Every peer is a
// loopback server.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "assistant/assistant_fixture.hpp"
#include "assistant/chat.hpp"
#include "assistant/chat_server.hpp"
#include "cli/desk_update.hpp"
#include "cli/info.hpp"
#include "common/event_sink.hpp"
#include "common/json.hpp"
#include "platform/http.hpp"
#include "support/desk_session.hpp"
#include "support/loopback_http.hpp"
#include "support/loopback_server.hpp"
#include "support/raw_listener.hpp"
#include "support/test_env.hpp"

namespace velune {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using testing::PeerConnection;
using testing::RawListener;
using testing::RecordedRequest;
using testing::SilentPeer;

// Whether `peer` received `method` `target` first.
::testing::AssertionResult first_request_was(const RawListener& peer, const std::string& method,
                                             const std::string& target) {
  const auto requests = peer.requests();
  if (requests.empty()) return ::testing::AssertionFailure() << "no request";
  if (requests[0].method == method && requests[0].target == target) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << requests[0].method << " " << requests[0].target;
}

// An answer of unknown length, sent chunk by chunk; ended when the object goes.
class ChunkedAnswer {
 public:
  explicit ChunkedAnswer(PeerConnection& peer) : m_peer(peer) {
    m_open = peer.send(
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
        "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
  }
  ~ChunkedAnswer() {
    if (m_open) m_peer.send("0\r\n\r\n");
  }
  ChunkedAnswer(const ChunkedAnswer&) = delete;
  ChunkedAnswer& operator=(const ChunkedAnswer&) = delete;

  // False once the client has gone.
  bool send(std::string_view bytes) {
    std::ostringstream size;
    size << std::hex << bytes.size() << "\r\n";
    m_open = m_open && m_peer.send(size.str()) && m_peer.send(bytes) && m_peer.send("\r\n");
    return m_open;
  }

 private:
  PeerConnection& m_peer;
  bool m_open = false;
};

class NetworkFaults : public testing::AssistantTest {};

TEST_F(NetworkFaults, ANeverAnsweringServerFailsAtTheRequestLimit) {
  SilentPeer silent;
  set_env("VELUNE_DESK_DOWNLOAD_SERVER", silent.base_url());
  const auto start = Clock::now();
  const auto update = check_desk_update(1s);
  const auto elapsed = Clock::now() - start;
  ASSERT_FALSE(update);
  EXPECT_NE(update.error().find("timed out"), std::string::npos) << update.error();
  EXPECT_TRUE(first_request_was(silent, "GET", "/downloads/latest.json"));
  EXPECT_GE(elapsed, 900ms);
  EXPECT_LT(elapsed, kDeskUpdateRequestLimit);
}

// The update check waits on the command thread for a server that says nothing until it hangs
// up; the chat, on its own worker, is answered meanwhile.
TEST_F(NetworkFaults, TheChatWorkerAnswersWhileAnUpdateCheckStillWaits) {
  std::optional<SilentPeer> silent(std::in_place);
  testing::ChatServer chat;
  chat.respond({200, "application/json", testing::completion_with_content(R"("still here")"), ""});
  save("p1", chat.base_url(), "sk-test");
  set_env("VELUNE_DESK_DOWNLOAD_SERVER", silent->base_url());

  testing::DeskSession desk;
  const int update = desk.send("check_desk_update");
  const int chat_call = desk.send("assistant_chat", {{"message", "hi"}, {"mode", "ask"}});
  EXPECT_EQ(desk.answer(chat_call).dump(), R"({"id":2,"ok":"still here"})");
  EXPECT_FALSE(desk.answered(update)) << "the update check answered without its server";
  silent.reset();  // the update check's server hangs up
  const ordered_json checked = desk.answer(update);
  EXPECT_TRUE(checked.contains("err")) << checked.dump();
}

TEST_F(NetworkFaults, ATricklingServerIsReadToTheEndWithinTheLimit) {
  const std::string document = R"({"version": "9.9.9", "notes": "slow"})";
  RawListener server([&](const RecordedRequest&, PeerConnection& peer) {
    ChunkedAnswer answer(peer);
    for (const char& byte : document) {
      std::this_thread::sleep_for(40ms);  // one byte at a time, about 1.5 s in all
      if (!answer.send(std::string_view(&byte, 1))) return;
    }
  });
  set_env("VELUNE_DESK_DOWNLOAD_SERVER", server.base_url());
  const auto update = check_desk_update();
  ASSERT_TRUE(update) << update.error();
  EXPECT_EQ(update.value().latest_version, "9.9.9");
  EXPECT_EQ(update.value().notes, "slow");
}

// The chat has no overall limit, but a peer that sends nothing for the stall limit gives
// its worker back; an answer that keeps coming, however slowly, is read to the end.
TEST_F(NetworkFaults, AChatThatHearsNothingEndsAtTheStallLimitWhileASlowAnswerIsRead) {
  const ChatTransport transport{2s};
  SilentPeer silent;
  save("p1", silent.base_url() + "/v1", "sk-test");
  const auto stalled = assistant_chat("hi", "chat", transport);
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error(), "服务器 2 秒内没有发送任何数据，请求已中止");
  EXPECT_TRUE(first_request_was(silent, "POST", "/v1/chat/completions"));

  const std::string answer = testing::completion_with_content(R"("slow but alive")");
  RawListener slow([&](const RecordedRequest&, PeerConnection& peer) {
    ChunkedAnswer reply(peer);
    const std::size_t piece = answer.size() / 8 + 1;
    for (std::size_t next = 0; next < answer.size(); next += piece) {
      std::this_thread::sleep_for(700ms);  // about 6 s in all, never 2 s without a byte
      if (!reply.send(std::string_view(answer).substr(next, piece))) return;
    }
  });
  save("p1", slow.base_url() + "/v1", "sk-test");
  const auto reply = assistant_chat("hi", "chat", transport);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply.value(), "slow but alive");
}

TEST_F(NetworkFaults, AGigabyteBodyIsCutAtTheLimitWithAClearError) {
  std::atomic<std::size_t> sent{0};
  RawListener server([&](const RecordedRequest&, PeerConnection& peer) {
    ChunkedAnswer answer(peer);
    const std::string piece(1 << 20, ' ');  // 1 GiB of white space in all
    for (int i = 0; i < 1024 && answer.send(piece); ++i) sent += piece.size();
  });
  set_env("VELUNE_DESK_DOWNLOAD_SERVER", server.base_url());
  set_env("VELUNE_DESK_NPM_REGISTRY", server.base_url());

  const auto update = check_desk_update();
  ASSERT_FALSE(update);
  EXPECT_EQ(update.error(), "响应过大：超过 64 MiB 上限");
  EXPECT_LT(sent.load(), std::size_t{256} << 20) << "the client kept reading past its limit";

  // The version lookup reads the same way and falls back to no registry version.
  NullEventSink events;
  const auto info = get_velune_info(make_app_handle(events));
  EXPECT_FALSE(info.npm_latest.has_value());
}

struct MalformedCase {
  const char* name;
  std::string body;
};

void PrintTo(const MalformedCase& row, std::ostream* out) {
  *out << row.name;
}

class MalformedDocuments : public NetworkFaults,
                           public ::testing::WithParamInterface<MalformedCase> {};

// Not a crash, not a hang, and no value made up: the check fails with the decoder's text, the
// version lookup answers no registry version.
TEST_P(MalformedDocuments, GiveAnErrorOrNoValueNeverACrash) {
  testing::LoopbackServer server;
  server.serve("/downloads/latest.json", GetParam().body);
  server.serve("/velune/latest", GetParam().body);
  set_env("VELUNE_DESK_DOWNLOAD_SERVER", server.base_url());
  set_env("VELUNE_DESK_NPM_REGISTRY", server.base_url());

  // Every row fails to decode; none may pass as a record, with or without a version.
  const auto update = check_desk_update();
  ASSERT_FALSE(update) << "read as a record";
  EXPECT_EQ(update.error().rfind("error decoding response body", 0), 0u) << update.error();
  NullEventSink events;
  EXPECT_FALSE(get_velune_info(make_app_handle(events)).npm_latest.has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, MalformedDocuments,
    ::testing::Values(MalformedCase{"empty", ""}, MalformedCase{"truncated", R"({"version": "1.)"},
                      MalformedCase{"cut_after_member", R"({"version": "1.0.0",)"},
                      MalformedCase{"not_json", "<html>502 Bad Gateway</html>"},
                      MalformedCase{"binary", std::string("\xff\xfe\x00{\x80\"version\"", 14)},
                      MalformedCase{"nul_inside", std::string(R"({"version": "1)") + '\0' + "\"}"},
                      MalformedCase{"deep_nesting",
                                    std::string(200000, '[') + std::string(200000, ']')},
                      MalformedCase{"huge_number", R"({"version": 1e999999})"},
                      MalformedCase{"lone_surrogate", R"({"version": "\ud800"})"},
                      MalformedCase{"two_documents", R"({"version": "1"}{"version": "2"})"}),
    [](const auto& info) { return std::string(info.param.name); });

// The client's refusal of every scheme but http and https is tested in platform/http_test.cpp;
// the update check's requests go through it.
TEST_F(NetworkFaults, ARedirectToALocalFileIsRefusedAndNothingIsRead) {
  const std::string secret = "local file content";
  write_file(root() / "secret.json", R"({"version": ")" + secret + "\"}");
  const std::string location = "file://" + (root() / "secret.json").string();
  testing::LoopbackHttp server([&](const RecordedRequest&) {
    return testing::CannedResponse{302, "text/plain", "", location};
  });
  set_env("VELUNE_DESK_DOWNLOAD_SERVER", server.base_url());
  const auto update = check_desk_update();
  ASSERT_FALSE(update) << "followed " << location;
  EXPECT_EQ(update.error().find(secret), std::string::npos);
}

}  // namespace
}  // namespace velune
