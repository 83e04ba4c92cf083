// The chat's Linux-only rules: curl takes its proxy from the environment, where WinHTTP uses
// the system's proxy settings; links, which the Windows tests cannot make.

#include <gtest/gtest.h>

#include <filesystem>

#include "assistant/assistant_fixture.hpp"
#include "assistant/chat.hpp"
#include "assistant/chat_server.hpp"
#include "workspace/workspace.hpp"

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

class ChatLinks : public testing::AssistantTest {};

// A link in the workspace that leads into the key directory lists its own name, nothing inside.
TEST_F(ChatLinks, AgentModeListsNothingBehindALinkToTheKeyDirectory) {
  save("p", "http://127.0.0.1:1/v1", "sk-test");
  const std::filesystem::path ws = root() / "ws";
  std::filesystem::create_directories(ws);
  std::filesystem::create_directory_symlink(data_dir() / "credentials", ws / "keys");
  std::filesystem::create_directory_symlink(data_dir(), ws / "data");
  ASSERT_TRUE(set_workspace_cwd(ws.string()));
  const std::string prompt = build_system_prompt("agent");
  EXPECT_NE(prompt.find("\nkeys"), std::string::npos) << prompt;
  EXPECT_NE(prompt.find("data/desk-assistant-v1.json"), std::string::npos) << prompt;
  EXPECT_EQ(prompt.find("keys/"), std::string::npos) << prompt;
  EXPECT_EQ(prompt.find("data/credentials/"), std::string::npos) << prompt;
}

}  // namespace
}  // namespace velune
