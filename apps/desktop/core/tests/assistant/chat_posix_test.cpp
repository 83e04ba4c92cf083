// The chat's Linux-only rules: curl takes its proxy from the environment, where WinHTTP uses
// the system's proxy settings.

#include <gtest/gtest.h>

#include "assistant/assistant_fixture.hpp"
#include "assistant/chat.hpp"
#include "assistant/chat_server.hpp"

namespace velune {
namespace {

using testing::ChatServer;

class ChatProxy : public testing::AssistantTest {};

TEST_F(ChatProxy, GoesThroughTheProxyThatTheEnvironmentNames) {
  ChatServer proxy;
  set_env("http_proxy", proxy.base_url());
  set_env("no_proxy", std::nullopt);
  set_env("NO_PROXY", std::nullopt);
  save("p", "http://chat.invalid/v1", "sk-test");
  ASSERT_TRUE(assistant_chat("hi", "chat").ok());
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].target, "http://chat.invalid/v1/chat/completions");
}

}  // namespace
}  // namespace velune
