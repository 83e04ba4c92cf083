// The HTTP paths under a hostile or broken network: a server that never answers, one that
// trickles, a body of 1 GB, malformed documents, redirects to other schemes and proxies named
// by the environment. Every peer is a loopback server.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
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
#include "support/loopback_listener.hpp"
#include "support/loopback_server.hpp"
#include "support/test_env.hpp"

namespace velune {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A TCP port on 127.0.0.1 that accepts connections, keeps the first bytes each one sends and
// never answers; connections are closed when the object goes.
class SilentPeer {
 public:
  SilentPeer() {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    if (::bind(m_fd, raw, length) != 0 || ::listen(m_fd, 16) != 0 ||
        ::getsockname(m_fd, raw, &length) != 0) {
      ADD_FAILURE() << "cannot listen on loopback";
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
  }
  ~SilentPeer() {
    m_stop = true;
    m_thread.join();
    for (const int fd : m_connections) ::close(fd);
    ::close(m_fd);
  }
  SilentPeer(const SilentPeer&) = delete;
  SilentPeer& operator=(const SilentPeer&) = delete;

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
  std::string host_port() const { return "127.0.0.1:" + std::to_string(m_port); }
  std::string received() {
    std::lock_guard lock(m_mutex);
    return m_received;
  }

 private:
  void serve() {
    while (!m_stop) {
      std::vector<pollfd> fds{{m_fd, POLLIN, 0}};
      for (const int fd : m_connections) fds.push_back({fd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) m_connections.push_back(fd);
      }
      for (std::size_t i = 1; i < fds.size(); ++i) {
        if (!(fds[i].revents & POLLIN)) continue;
        char buffer[4096];
        const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
        std::lock_guard lock(m_mutex);
        if (got > 0) m_received.append(buffer, static_cast<std::size_t>(got));
      }
    }
  }

  int m_fd = -1;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
  std::vector<int> m_connections;
  std::mutex m_mutex;
  std::string m_received;
};

class NetworkFaults : public testing::AssistantTest {};

TEST_F(NetworkFaults, ANeverAnsweringServerFailsAtTheRequestLimit) {
  EXPECT_EQ(kDeskUpdateRequestLimit, 30s);  // what the command itself allows
  SilentPeer silent;
  set_env("VELUNE_DESK_DOWNLOAD_SERVER", silent.base_url());
  const auto start = Clock::now();
  const auto update = check_desk_update(1s);
  const auto elapsed = Clock::now() - start;
  ASSERT_FALSE(update);
  EXPECT_NE(update.error().find("timed out"), std::string::npos) << update.error();
  EXPECT_NE(silent.received().find("GET /downloads/latest.json"), std::string::npos);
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

  const std::string requests =
      R"({"id":1,"cmd":"check_desk_update","args":{}})"
      "\n"
      R"({"id":2,"cmd":"assistant_chat","args":{"message":"hi","mode":"ask"}})"
      "\n";
  auto running =
      std::async(std::launch::async, [&] { return testing::run_desk_invoke({}, requests); });
  const auto deadline = Clock::now() + 30s;
  while (chat.requests().empty() && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(2s);  // time for the chat's answer to be written
  silent.reset();                   // the update check's server hangs up
  const auto run = running.get();

  std::vector<ordered_json> lines;
  std::size_t from = 0;
  for (std::size_t end; (end = run.out.find('\n', from)) != std::string::npos; from = end + 1) {
    lines.push_back(ordered_json::parse(run.out.substr(from, end - from)));
  }
  ASSERT_EQ(lines.size(), 2u) << run.out << run.err;
  EXPECT_EQ(lines[0].dump(), R"({"id":2,"ok":"still here"})");
  EXPECT_EQ(lines[1]["id"], 1);
  EXPECT_TRUE(lines[1].contains("err")) << lines[1].dump();
}

// A body streamed in `pieces` pieces, `pause` apart; the count of bytes actually sent is kept.
struct StreamedBody {
  std::string piece;
  std::size_t pieces;
  std::chrono::milliseconds pause;
  std::atomic<std::size_t> sent{0};

  void serve(httplib::Response& response) {
    response.set_chunked_content_provider("application/json",
                                          [this](std::size_t index, httplib::DataSink& sink) {
                                            if (index / piece.size() >= pieces) {
                                              sink.done();
                                              return true;
                                            }
                                            std::this_thread::sleep_for(pause);
                                            if (!sink.write(piece.data(), piece.size()))
                                              return false;
                                            sent += piece.size();
                                            return true;
                                          });
  }
};

TEST_F(NetworkFaults, ATricklingServerIsReadToTheEndWithinTheLimit) {
  const std::string document = R"({"version": "9.9.9", "notes": "slow"})";
  std::size_t next = 0;
  testing::LoopbackListener server([&](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider(
        "application/json", [&](std::size_t, httplib::DataSink& sink) {
          if (next == document.size()) {
            sink.done();
            return true;
          }
          std::this_thread::sleep_for(40ms);  // one byte at a time, about 1.5 s in all
          return sink.write(&document[next++], 1);
        });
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
  EXPECT_NE(silent.received().find("POST /v1/chat/completions"), std::string::npos);

  const std::string answer = testing::completion_with_content(R"("slow but alive")");
  std::size_t next = 0;
  testing::LoopbackListener slow([&](const httplib::Request&, httplib::Response& response) {
    // Not a type the server compresses: a compressor would hold the pieces back.
    response.set_chunked_content_provider("application/octet-stream", [&](std::size_t,
                                                                          httplib::DataSink& sink) {
      if (next == answer.size()) {
        sink.done();
        return true;
      }
      std::this_thread::sleep_for(700ms);  // about 6 s in all, never 2 s without a byte
      const std::size_t piece = std::min<std::size_t>(answer.size() - next, answer.size() / 8 + 1);
      const bool written = sink.write(answer.data() + next, piece);
      next += piece;
      return written;
    });
  });
  save("p1", slow.base_url() + "/v1", "sk-test");
  const auto reply = assistant_chat("hi", "chat", transport);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply.value(), "slow but alive");
}

TEST_F(NetworkFaults, AGigabyteBodyIsCutAtTheLimitWithAClearError) {
  StreamedBody body{std::string(1 << 20, ' '), 1024, 0ms};  // 1 GiB of white space
  testing::LoopbackListener server(
      [&](const httplib::Request&, httplib::Response& response) { body.serve(response); });
  set_env("VELUNE_DESK_DOWNLOAD_SERVER", server.base_url());
  set_env("VELUNE_DESK_NPM_REGISTRY", server.base_url());

  const auto update = check_desk_update();
  ASSERT_FALSE(update);
  EXPECT_EQ(update.error(), "响应过大：超过 64 MiB 上限");
  EXPECT_LT(body.sent.load(), std::size_t{256} << 20) << "the client kept reading past its limit";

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
  testing::LoopbackListener server([&](const httplib::Request&, httplib::Response& response) {
    response.status = 302;
    response.set_header("Location", location);
  });
  set_env("VELUNE_DESK_DOWNLOAD_SERVER", server.base_url());
  const auto update = check_desk_update();
  ASSERT_FALSE(update) << "followed " << location;
  EXPECT_EQ(update.error().find(secret), std::string::npos);
}

TEST_F(NetworkFaults, TheProxyVariablesCarryTheUpdateCheck) {
  std::mutex mutex;
  std::vector<std::string> targets;
  testing::LoopbackListener proxy(
      [&](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mutex);
        targets.push_back(request.target);
        response.set_content(R"({"version": "7.0.0"})", "application/json");
      });
  // A name that does not resolve: only the proxy can answer for it.
  set_env("http_proxy", proxy.base_url());
  set_env("VELUNE_DESK_DOWNLOAD_SERVER", "http://downloads.velune.invalid");
  const auto update = check_desk_update();
  ASSERT_TRUE(update) << update.error();
  EXPECT_EQ(update.value().latest_version, "7.0.0");
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0], "http://downloads.velune.invalid/downloads/latest.json");
  }

  // no_proxy is the client's own matter (platform/http_test.cpp).

  // HTTPS goes through https_proxy as a tunnel; this one never opens, so the check fails.
  auto tunnel = std::make_unique<SilentPeer>();
  set_env("https_proxy", tunnel->base_url());
  set_env("VELUNE_DESK_DOWNLOAD_SERVER", "https://downloads.velune.invalid");
  std::thread check([] { EXPECT_FALSE(check_desk_update()); });
  const auto deadline = Clock::now() + 20s;
  while (tunnel->received().empty() && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(tunnel->received().rfind("CONNECT downloads.velune.invalid:443 HTTP/1.1\r\n", 0), 0u)
      << tunnel->received();
  tunnel.reset();  // the proxy hangs up, so the check ends now
  check.join();
}

}  // namespace
}  // namespace velune
