// The proxies that the environment names: curl's rule on Linux (WinHTTP uses the system's
// proxy settings instead). Every peer is a loopback server.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "assistant/chat_server.hpp"
#include "cli/desk_update.hpp"
#include "support/raw_listener.hpp"
#include "support/test_env.hpp"
#include "support/wait.hpp"

namespace velune {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class ProxyVariables : public testing::SandboxTest {};

TEST_F(ProxyVariables, CarryTheUpdateCheck) {
  testing::ChatServer proxy;
  proxy.respond({200, "application/json", R"({"version": "7.0.0"})", ""});
  // A name that does not resolve: only the proxy can answer for it.
  set_env("http_proxy", proxy.base_url());
  set_env("VELUNE_DESK_DOWNLOAD_SERVER", "http://downloads.velune.invalid");
  const auto update = check_desk_update();
  ASSERT_TRUE(update) << update.error();
  EXPECT_EQ(update.value().latest_version, "7.0.0");
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].target, "http://downloads.velune.invalid/downloads/latest.json");

  // no_proxy is the client's own matter (platform/http_test.cpp).

  // HTTPS goes through https_proxy as a tunnel; this one never opens, so the check fails.
  auto tunnel = std::make_unique<testing::SilentPeer>();
  set_env("https_proxy", tunnel->base_url());
  set_env("VELUNE_DESK_DOWNLOAD_SERVER", "https://downloads.velune.invalid");
  std::thread check([] { EXPECT_FALSE(check_desk_update()); });
  EXPECT_TRUE(testing::eventually([&] { return !tunnel->requests().empty(); }));
  ASSERT_EQ(tunnel->requests().size(), 1u);
  EXPECT_EQ(tunnel->requests()[0].method, "CONNECT");
  EXPECT_EQ(tunnel->requests()[0].target, "downloads.velune.invalid:443");
  tunnel.reset();  // the proxy hangs up, so the check ends now
  check.join();
}

}  // namespace
}  // namespace velune
