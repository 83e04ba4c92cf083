/*
 * Runs assistant_chat against a recording loopback endpoint and checks both directions: the bytes
 * of the request with its headers and system prompt, and the reply or error made from each
 * response. The fixture saves a profile that points at its own server, so address, model and key
 * reach the chat through the store. Where a chat must be refused before it sends, the test also
 * checks that the server recorded no request. The last test goes through the command dispatcher,
 * to show that a waiting chat does not hold up other commands.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <set>
#include <sstream>
#include <thread>

#include "assistant/assistant_fixture.hpp"
#include "assistant/chat.hpp"
#include "assistant/chat_server.hpp"
#include "cli/settings.hpp"
#include "commands/dispatcher.hpp"
#include "support/raw_listener.hpp"
#include "support/wait.hpp"
#include "workspace/workspace.hpp"

namespace velune {
namespace {

namespace fs = std::filesystem;
using testing::CannedResponse;
using testing::ChatServer;
using testing::completion_with_content;

// Written out here instead of being taken from the chat's code, so that a change to the prompt's
// wording shows up as a failing test.
const std::string kFixedPrompt =
    "你是 Velune Desk 配置助手。帮助用户配置 "
    "apiUrl/apiKey/model、理解权限与浏览器设置、浏览工作区文件。"
    "回答简洁，中文优先。不要泄露 API Key。";

TEST(ChatCompletionsUrl, AppendsTheEndpointPathToTheBaseUrl) {
  const std::string x = "https://h.example";
  // Trailing slashes are dropped first. A path that then ends in "/v1" gets "/chat/completions",
  // and anything else gets "/v1/chat/completions": "/api/v1//" becomes "/api/v1" and gains only
  // the short form. The match is exact, so "/V1", "/v1 " with its space and a complete endpoint
  // address all receive another "/v1".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {x + "/v1", x + "/v1/chat/completions"},
      {x + "/v1/", x + "/v1/chat/completions"},
      {x, x + "/v1/chat/completions"},
      {x + "/api/v1//", x + "/api/v1/chat/completions"},
      {x + "/v2", x + "/v2/v1/chat/completions"},
      {x + "/V1", x + "/V1/v1/chat/completions"},
      {x + "/v1/chat/completions", x + "/v1/chat/completions/v1/chat/completions"},
      {x + "/v1 ", x + "/v1 /v1/chat/completions"},  // only slashes are trimmed
      {"https://api.openai.com/v1", "https://api.openai.com/v1/chat/completions"},
      {"", "/v1/chat/completions"},
      {"///", "/v1/chat/completions"},
  };
  for (const auto& [api_url, endpoint] : cases) EXPECT_EQ(chat_completions_url(api_url), endpoint);
}

class AssistantChat : public testing::AssistantTest {
 protected:
  // Saves under the same id each time, so a loop can call it again to replace the key.
  void use_profile(const std::string& key, const std::string& model = "gpt-x") {
    save("p", m_server.base_url() + "/v1", key, model);
  }

  // The system prompt of the one request the server received.
  std::string sent_prompt() {
    const auto requests = m_server.requests();
    // With any other number of requests the answer is a marker such as "<0 requests>". It equals
    // no prompt, so the caller's comparison fails and shows the count, and no absent request is
    // indexed.
    if (requests.size() != 1) return "<" + std::to_string(requests.size()) + " requests>";
    return json::parse(requests[0].body)["messages"][0]["content"].get<std::string>();
  }

  ChatServer m_server;
};

TEST_F(AssistantChat, PostsOneCompactStreamingRequestWithSortedMembersAndTheKeyAsBearerToken) {
  use_profile("sk-test");
  auto reply = assistant_chat("  你好 \"x\"\n", "chat");
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply.value(), "ok");

  const auto requests = m_server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/chat/completions");
  EXPECT_EQ(requests[0].header("authorization"), "Bearer sk-test");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  // Compared as raw text to pin what parsing would hide: members in alphabetical order at each
  // level and no spaces between them. The question goes out untrimmed, with its leading spaces
  // kept and its quotes and line break escaped.
  EXPECT_EQ(requests[0].body,
            R"({"messages":[{"content":")" + kFixedPrompt +
                R"(","role":"system"},{"content":"  你好 \"x\"\n","role":"user"}],)"
                R"("model":"gpt-x","stream":true,"temperature":0.2})");
}

TEST_F(AssistantChat, ModesOtherThanAgentSendOnlyTheFixedPrompt) {
  use_profile("sk-test");
  // The mode is matched exactly: a capital letter or a trailing space already makes it something
  // other than "agent".
  const std::vector<std::string> modes = {"chat", "Agent", "", "agent "};
  for (const auto& mode : modes) ASSERT_TRUE(assistant_chat("hi", mode).ok()) << mode;
  const auto requests = m_server.requests();
  ASSERT_EQ(requests.size(), modes.size());
  for (const auto& request : requests) {
    EXPECT_EQ(json::parse(request.body)["messages"][0]["content"], kFixedPrompt);
  }
}

TEST_F(AssistantChat, AgentModeAddsTheWorkspaceItsListingAndTheConfigurationSummary) {
  const fs::path ws = root() / "ws";
  // The tree probes the listing's limits. "src/lib/deep" is the third level and still listed,
  // while the file inside it is not; ".git" and "node_modules" are left out together with their
  // content.
  for (const char* file : {"a.txt", "src/main.cpp", "src/lib/x.h", "src/lib/deep/y.h",
                           ".git/config", "node_modules/m/index.js"}) {
    write_file(ws / file, "");
  }
  write_file(config_dir() / "settings.json", R"({"permissions":{"defaultMode":"trustedOps"}})");
  ASSERT_TRUE(set_workspace_cwd(ws.string()));
  use_profile("sk-test");
  ASSERT_TRUE(assistant_chat("hi", "agent").ok());

  const std::string prompt = sent_prompt();
  // The prompt is the fixed text with the workspace heading, then the listing, then the
  // configuration summary. Checking both ends first allows the middle to be cut out by length
  // below.
  const std::string head = kFixedPrompt + "\n\n工作区: " + ws.string() + "\n文件样本:\n";
  const std::string tail = "\n\n" + read_config_summary();
  ASSERT_TRUE(prompt.starts_with(head)) << prompt;
  ASSERT_TRUE(prompt.ends_with(tail)) << prompt;
  // The summary must contain the mode written above. Without this check an empty summary would
  // also satisfy the comparison with `tail`.
  EXPECT_NE(tail.find("trustedOps"), std::string::npos);
  // A set, because a directory's entries come in no guaranteed order.
  std::set<std::string> listed;
  std::stringstream sample(prompt.substr(head.size(), prompt.size() - head.size() - tail.size()));
  for (std::string line; std::getline(sample, line);) listed.insert(line);
  // Entries as this system writes them ("src\\main.cpp" on Windows).
  std::set<std::string> expected;
  for (const char* entry :
       {"a.txt", "src", "src/main.cpp", "src/lib", "src/lib/x.h", "src/lib/deep"})
    expected.insert(fs::path(entry).make_preferred().string());
  EXPECT_EQ(listed, expected);
  // The summary describes the configuration, but the saved key must not travel in the prompt.
  EXPECT_EQ(prompt.find("sk-test"), std::string::npos);
}

TEST_F(AssistantChat, AgentModeWithAnUnlistableWorkspaceSendsAnEmptySample) {
  const std::string missing = (root() / "missing").string();
  // The stored path names a directory that was never created, so listing it fails; the chat goes
  // on regardless.
  store_workspace(missing);
  use_profile("sk-test");
  ASSERT_TRUE(assistant_chat("hi", "agent").ok());
  // Three line breaks in a row: one ends the heading, the sample adds nothing, and two stand
  // before the summary.
  EXPECT_EQ(sent_prompt(),
            kFixedPrompt + "\n\n工作区: " + missing + "\n文件样本:\n\n\n" + read_config_summary());
}

struct ReplyCase {
  const char* name;
  CannedResponse response;
  bool ok;
  std::string text;  // the reply, or the error (a prefix when `prefix_only`)
  // Set where the test fixes only the opening of the error, as for a body that is not JSON, and
  // leaves the detail after it open.
  bool prefix_only = false;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ReplyCase& c, std::ostream* out) {
  *out << c.name;
}

// Each case is a test of its own, with a new server and a new store, so no response carries over
// to the next.
class ChatReplies : public AssistantChat, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ChatReplies, AnswerWithTheReplyTextOrTheMatchingError) {
  const ReplyCase& c = GetParam();
  use_profile("sk-test");
  m_server.respond(c.response);
  auto reply = assistant_chat("hi", "chat");
  ASSERT_EQ(reply.ok(), c.ok) << (reply.ok() ? reply.value() : reply.error());
  const std::string& text = reply.ok() ? reply.value() : reply.error();
  if (c.prefix_only) {
    EXPECT_TRUE(text.starts_with(c.text)) << text;
  } else {
    EXPECT_EQ(text, c.text);
  }
  // Checked for replies and errors alike: neither may show the key.
  EXPECT_EQ(text.find("sk-test"), std::string::npos);
}

// The chat quotes an error body whole, as the expected text of "TooManyRequests" shows; the inner
// message is not picked out.
const std::string kRateLimited = R"({"error":{"message":"Rate limit reached","type":"requests"}})";

// 200 and 201 both count as success. The content must then be a string: "" is a reply, while null,
// 42 or an empty choices list is the empty-response error. Other statuses give the code, its
// reason phrase and the body, decoded by its declared charset: eight GBK bytes become four
// characters, and a byte that is invalid in UTF-8 becomes U+FFFD. The last two cases are refused
// for a byte-order mark and for nesting 100000 levels deep, where 256 is the limit.
INSTANTIATE_TEST_SUITE_P(
    Responses, ChatReplies,
    ::testing::Values(
        ReplyCase{
            "Text", {200, "application/json", completion_with_content(R"("好的")")}, true, "好的"},
        ReplyCase{"Untrimmed",
                  {200, "application/json", completion_with_content(R"(" ```a```\n ")")},
                  true,
                  " ```a```\n "},
        ReplyCase{
            "EmptyText", {200, "application/json", completion_with_content(R"("")")}, true, ""},
        ReplyCase{
            "Created", {201, "application/json", completion_with_content(R"("x")")}, true, "x"},
        ReplyCase{"NullContent",
                  {200, "application/json", completion_with_content("null")},
                  false,
                  "空响应"},
        ReplyCase{"NumberContent",
                  {200, "application/json", completion_with_content("42")},
                  false,
                  "空响应"},
        ReplyCase{"NoChoices", {200, "application/json", R"({"choices":[]})"}, false, "空响应"},
        ReplyCase{"Unauthorized",
                  {401, "text/plain", "invalid api key"},
                  false,
                  "API 401 Unauthorized: invalid api key"},
        ReplyCase{"TooManyRequests",
                  {429, "application/json", kRateLimited},
                  false,
                  "API 429 Too Many Requests: " + kRateLimited},
        ReplyCase{"DeclaredCharset",
                  {500, "text/plain; charset=GBK", "\xB7\xFE\xCE\xF1\xC6\xF7\xC3\xA6"},
                  false,
                  "API 500 Internal Server Error: 服务器忙"},
        ReplyCase{"InvalidUtf8",
                  {502, "text/plain", "bad \xFF gateway"},
                  false,
                  "API 502 Bad Gateway: bad \xEF\xBF\xBD gateway"},
        ReplyCase{"UnknownStatus",
                  {599, "text/plain", "odd"},
                  false,
                  "API 599 <unknown status code>: odd"},
        ReplyCase{"InvalidJson",
                  {200, "application/json", "not json"},
                  false,
                  "error decoding response body",
                  true},
        ReplyCase{"EmptyBody",
                  {200, "application/json", ""},
                  false,
                  "error decoding response body",
                  true},
        ReplyCase{"ByteOrderMark",
                  {200, "application/json", "\xEF\xBB\xBF" + completion_with_content(R"("x")")},
                  false,
                  "error decoding response body: a byte-order mark precedes the JSON value"},
        ReplyCase{"DeepNesting",
                  {200, "application/json",
                   completion_with_content(std::string(100000, '[') + std::string(100000, ']'))},
                  false,
                  "error decoding response body: arrays and objects nest deeper than 256 levels"}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

TEST_F(AssistantChat, RefusesAKeyWithAControlCharacterBeforeSendingAnything) {
  // A line break would end the Authorization header early and turn the rest of the key into a
  // header of its own, as the second key here would do.
  for (const std::string key :
       {"sk-test\n", "sk-test\r\nX-Injected: 1", "sk-\ttest", "sk-\x01test", "sk-\x7Ftest"}) {
    use_profile(key);
    auto reply = assistant_chat("hi", "chat");
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), "API Key 含有换行或其他控制字符，无法放入请求头；请重新保存 API Key");
  }
  // Bytes outside ASCII would reach the server as different bytes from each system's HTTP
  // client: refused alike on both.
  for (const std::string key : {"sk-caf\xC3\xA9", "sk-\xC2\xA0test", "\xEF\xBD\x93k-test"}) {
    // The three keys hold an accented letter, a no-break space and a full-width letter, which are
    // easily pasted or typed unnoticed; the error names such characters.
    use_profile(key);
    auto reply = assistant_chat("hi", "chat");
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(),
              "API Key 含有非 ASCII 字符（例如全角字符或不换行空格），无法放入请求头；请重新保存 "
              "API Key");
  }
  // Covers both loops: not one of the refused keys led to a request.
  EXPECT_TRUE(m_server.requests().empty());
}

TEST_F(AssistantChat, WithoutAnActiveProfileOrItsKeySendsNothing) {
  EXPECT_EQ(assistant_chat("hi", "chat").error(), "缺少 API Key");  // first start: default, no key
  save("p", m_server.base_url(), std::nullopt);
  EXPECT_EQ(assistant_chat("hi", "chat").error(), "缺少 API Key");
  // The active id names no profile in the list. The key file for "p" is put in place, so the error
  // can come only from the active profile that is not there, and "p" is not used in its stead.
  write_store(R"({"version":1,"active_profile_id":"gone","profiles":[
    {"id":"p","name":"P","apiUrl":"u","model":"m","hasApiKey":true}]})");
  write_file(key_path("p"), "sk-test");
  EXPECT_EQ(assistant_chat("hi", "chat").error(), "未配置助手 Profile");
  EXPECT_TRUE(m_server.requests().empty());
}

TEST_F(AssistantChat, SendsAnEmptyKeyAsAnEmptyKey) {
  save("p", m_server.base_url(), std::nullopt);
  // An empty key file is not the same as none: without the file the chat fails for want of a key,
  // with it the request is sent.
  write_file(key_path("p"), "");
  ASSERT_TRUE(assistant_chat("hi", "chat").ok());
  ASSERT_EQ(m_server.requests().size(), 1u);
  // Only the scheme is compared, because the space behind it ends the header's value and may be
  // trimmed on the way.
  EXPECT_TRUE(m_server.requests()[0].header("authorization").starts_with("Bearer"));
}

TEST_F(AssistantChat, FailsWithTheHttpClientsDescriptionWhenNoResponseArrives) {
  // Three ways to get no response: a port on which nothing listens, an address without scheme and
  // host, since "" becomes "/v1/chat/completions", and a scheme that is not HTTP.
  const std::vector<std::string> urls = {
      "http://127.0.0.1:" + std::to_string(testing::closed_loopback_port()) + "/v1", "",
      "ftp://127.0.0.1/v1"};
  for (const auto& url : urls) {
    SCOPED_TRACE(url);
    save("p", url, "sk-test");
    auto reply = assistant_chat("hi", "chat");
    ASSERT_FALSE(reply.ok());
    // The wording depends on the system's HTTP client, so the test asks only that there is some
    // and that the key is not in it.
    EXPECT_FALSE(reply.error().empty());
    EXPECT_EQ(reply.error().find("sk-test"), std::string::npos);
  }
}

TEST_F(AssistantChat, FollowsNoRedirectToASchemeOtherThanHttp) {
  write_file(root() / "secret.txt", "local file content");
  // The target is a real file with known content, so a client that followed the redirect would
  // give itself away by that text in its answer.
  m_server.respond({307, "text/plain", "", "file://" + (root() / "secret.txt").string()});
  use_profile("sk-test");
  auto reply = assistant_chat("hi", "chat");
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().find("local file content"), std::string::npos) << reply.error();
}

// The prompt carries the workspace, its files and the configuration: it goes to the
// configured endpoint or nowhere, whatever the redirect's status, scheme or host.
TEST_F(AssistantChat, AnswersARedirectWithItsStatusAndTargetAndFollowsNone) {
  // A second server with a valid reply: if a redirect were followed, the chat would succeed with
  // "moved" and this server would have recorded the request.
  ChatServer elsewhere;
  elsewhere.respond({200, "application/json", completion_with_content(R"("moved")")});
  const std::string target = elsewhere.base_url() + "/v1/chat/completions";
  use_profile("sk-test");
  // By convention clients may turn the POST into a GET for 301 to 303 and repeat it with its body
  // for 307 and 308, so each status is tried.
  for (const int status : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(status);
    m_server.respond({status, "text/plain", "moved", target});
    auto reply = assistant_chat("hi", "agent");
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), "API " + std::to_string(status) + " " +
                                 platform::http_reason_phrase(status) + ": 服务器要求重定向到 " +
                                 target + "；助手请求不跟随重定向，请在 Profile 中填写最终地址");
  }
  EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(AssistantChat, ABaseUrlWithANulIsRefusedNotCutShort) {
  // The explicit length of 17 counts the NUL and the 16 characters after it; without it the string
  // would end before its first character. Read as a C string, the address would stop at the
  // server's own port and the request would arrive there, so the empty request list below proves
  // it was not cut.
  save("p", m_server.base_url() + std::string("\0.evil.example/v1", 17), "sk-test");
  auto reply = assistant_chat("hi", "chat");
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "Invalid argument");
  EXPECT_TRUE(m_server.requests().empty());
}

TEST_F(AssistantChat, LeavesTheCommandThreadFreeWhileAReplyIsAwaited) {
  use_profile("sk-test");

  NullEventSink events;
  AppHandle app = make_app_handle(events);
  TerminalState terminal;
  // Both promises live outside the block because the dispatcher finishes its calls as it goes, and
  // the callbacks still set them then.
  std::promise<CommandResult> chat_done;
  std::promise<CommandResult> list_done;
  {
    Dispatcher dispatcher(CommandContext{app, terminal});
    // Released before the dispatcher, which waits for the chat, goes away.
    auto hold = m_server.hold_replies();

    dispatcher.submit("assistant_chat", {{"message", "hi"}, {"mode", "chat"}},
                      [&](CommandResult r) { chat_done.set_value(std::move(r)); });
    // Once the request is recorded, the chat is surely waiting for its reply; submitting the
    // second command earlier would prove nothing.
    ASSERT_TRUE(testing::eventually([&] { return !m_server.requests().empty(); }));
    ASSERT_EQ(m_server.requests().size(), 1u);
    dispatcher.submit("get_assistant_profiles", json::object(),
                      [&](CommandResult r) { list_done.set_value(std::move(r)); });
    auto listed = list_done.get_future();
    ASSERT_EQ(listed.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(listed.get().ok());
    auto chatted = chat_done.get_future();
    // A wait of zero seconds only asks for the state: the chat is still open although the later
    // command has been answered.
    EXPECT_EQ(chatted.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    // Has to come before get(), which would otherwise wait for a reply that is still held.
    hold.release();
    EXPECT_EQ(chatted.get().value(), "ok");
  }
}

}  // namespace
}  // namespace velune
