// Streamed replies, the conversation that goes with a question, and the ways a chat ends early:
// a stop, the stall limit and the overall limit. Every peer is a loopback server that writes
// the bytes of its answer itself.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "assistant/assistant_fixture.hpp"
#include "assistant/chat.hpp"
#include "assistant/chat_server.hpp"
#include "assistant/chat_stream.hpp"
#include "commands/dispatcher.hpp"
#include "common/json.hpp"
#include "support/gate.hpp"
#include "support/raw_listener.hpp"
#include "workspace/workspace.hpp"

namespace velune {
namespace {

using namespace std::chrono_literals;
using testing::Gate;
using testing::PeerConnection;
using testing::RawListener;
using testing::RecordedRequest;

// One chunk of a streamed completion whose delta carries `text`.
std::string sse_piece(const std::string& text) {
  json chunk = json::object();
  chunk["choices"] = json::array({json{{"delta", json{{"content", text}}}, {"index", 0}}});
  // dump() escapes line breaks inside `text`, so the chunk stays on one data line; the blank line
  // after it ends the event.
  return "data: " + chunk.dump() + "\n\n";
}

// Gives no Content-Length: the body lasts until the connection closes, so a peer can pause, go on
// or hang up at any point of the stream.
constexpr std::string_view kStreamHead =
    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n";

// The cut moves through every byte offset, so it also falls inside a UTF-8 character, between CR
// and LF and within a field name. The stream mixes in a comment, other fields and a delta with
// only a role, which add nothing to the reply, and a piece after [DONE], which must be ignored.
TEST(ChatStreamReader, ReadsTheSameReplyHoweverTheBytesAreCut) {
  const std::string stream = ": keep-alive\r\n\r\n" + sse_piece("你好") +
                             "event: message\nid: 7\n" + sse_piece("，") +
                             "data: {\"choices\":[{\"delta\":{\"role\":\"assistant\"}}]}\r\n\r\n" +
                             sse_piece("**世界**\n") + "data: [DONE]\n\n" + sse_piece("after");
  // Both ends count: at 0 the first feed gets an empty view, at stream.size() the second one does.
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    ChatStreamReader reader;
    std::string deltas = reader.feed(std::string_view(stream).substr(0, cut));
    deltas += reader.feed(std::string_view(stream).substr(cut));
    const auto reply = reader.finish();
    ASSERT_TRUE(reply) << cut << ": " << reply.error();
    ASSERT_EQ(reply.value(), "你好，**世界**\n") << cut;
    // What the two feeds handed out must add up to what finish() answers, with no piece lost or
    // repeated at the cut.
    ASSERT_EQ(deltas, reply.value()) << cut;
  }
}

TEST(ChatStreamReader, EndsWithTheErrorOrEmptyReplyTheStreamCarries) {
  struct Case {
    std::string stream;
    bool ok;
    std::string text;
  };
  // An empty string is a valid reply, while a null content or none at all is the empty-response
  // error, and an error event discards the text before it. In the second case substr drops the 6
  // characters of "data: " and, with a length of size - 8, the two line breaks at the end too: the
  // last line is never terminated, so finish() has to take it in.
  const std::vector<Case> cases = {
      {sse_piece("partial"), true, "partial"},  // hung up without [DONE]
      {"data: " + sse_piece("x").substr(6, sse_piece("x").size() - 8), true, "x"},  // no blank line
      {sse_piece(""), true, ""},
      {"data: [DONE]\n\n", false, "空响应"},
      {"data: {\"choices\":[{\"delta\":{\"content\":null}}]}\n\n", false, "空响应"},
      {"data: not json\n\n" + sse_piece("still"), true, "still"},
      {sse_piece("a") + "data: {\"error\":{\"message\":\"overloaded\"}}\n\n", false,
       "API 错误: overloaded"},
      {"data: {\"choices\":[{\"message\":{\"content\":\"whole\"}}]}\n\n", true, "whole"},
      {"data: {\"choices\":\n"
       "data: [{\"delta\":{\"content\":\"two lines\"}}]}\n\n",
       true, "two lines"},
  };
  for (const auto& c : cases) {
    ChatStreamReader reader;
    (void)reader.feed(c.stream);
    const auto reply = reader.finish();
    ASSERT_EQ(reply.ok(), c.ok) << c.stream;
    EXPECT_EQ(reply.ok() ? reply.value() : reply.error(), c.text) << c.stream;
  }
}

// The content type decides whatever its case or parameters. A body that opens with a data line is
// taken for a stream even under text/plain, while a JSON body or an empty one is not.
TEST(ChatStreamReader, TellsAStreamFromAPlainAnswer) {
  EXPECT_TRUE(is_event_stream("text/event-stream; charset=utf-8", "{"));
  EXPECT_TRUE(is_event_stream("Text/Event-Stream", ""));
  EXPECT_TRUE(is_event_stream("text/plain", "\r\ndata: {}"));
  EXPECT_FALSE(is_event_stream("application/json", "{\"choices\":[]}"));
  EXPECT_FALSE(is_event_stream("", ""));
}

std::vector<ChatTurn> turns(std::initializer_list<std::pair<const char*, std::string>> list) {
  std::vector<ChatTurn> out;
  for (const auto& [role, content] : list) out.push_back({role, content});
  return out;
}

bool same(const std::vector<ChatTurn>& a, const std::vector<ChatTurn>& b) {
  // The sizes are compared first because std::equal is given no end for `b` and would read past it
  // if `a` were longer.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](const ChatTurn& x, const ChatTurn& y) {
           return x.role == y.role && x.content == y.content;
         });
}

TEST(ChatHistory, KeepsTheNewestTurnsWithinBothBoundsAndStartsWithAQuestion) {
  std::vector<ChatTurn> many;
  // Questions have even numbers and replies odd ones, and each content is its own index, so the
  // kept range shows exactly which turns survived.
  for (std::size_t i = 0; i < kHistoryTurns + 5; ++i) {
    many.push_back({i % 2 == 0 ? "user" : "assistant", std::to_string(i)});
  }
  // Two of these fill the byte bound. In the "byte limit" case, counted from the newest turn, big
  // and "q" take half the bound and one byte; the next big would go past it, so that turn and the
  // one before it are dropped.
  const std::string big(kHistoryBytes / 2, 'x');
  struct Case {
    const char* name;
    std::vector<ChatTurn> history;
    std::vector<ChatTurn> kept;
  };
  const std::vector<Case> cases = {
      {"empty", {}, {}},
      {"within", turns({{"user", "我叫小林"}, {"assistant", "你好小林"}}),
       turns({{"user", "我叫小林"}, {"assistant", "你好小林"}})},
      {"turn limit", many,
       // 25 turns, the newest 20 start with a reply (5): that one goes too
       std::vector<ChatTurn>(many.end() - static_cast<std::ptrdiff_t>(kHistoryTurns) + 1,
                             many.end())},
      {"byte limit", turns({{"user", big}, {"assistant", big}, {"user", "q"}, {"assistant", big}}),
       turns({{"user", "q"}, {"assistant", big}})},
      {"one turn past the limit", turns({{"user", std::string(kHistoryBytes + 1, 'y')}}), {}},
      {"reply first", turns({{"assistant", "hello"}, {"user", "hi"}}), turns({{"user", "hi"}})},
  };
  for (const auto& c : cases) EXPECT_TRUE(same(bounded_history(c.history), c.kept)) << c.name;
}

// Runs chats against a loopback peer that each test scripts for itself. use() points the active
// profile at the peer, and start() runs the chat on a thread of its own, so that the test can act
// while the reply is still coming in.
class StreamedChat : public testing::AssistantTest {
 protected:
  // The id stays "p", so a second call moves the same profile to another server in the middle of a
  // test.
  void use(const std::string& base_url) { save("p", base_url + "/v1", "sk-test", "gpt-x"); }

  // Runs a chat on its own thread, collecting its pieces.
  struct Running {
    // Guards `pieces` while the chat appends to it. Tests read the pieces without the lock, but
    // only after reply.get() has returned and no more can come.
    std::mutex mutex;
    std::vector<std::string> pieces;
    // Stays the last member: it is destroyed first, and the destructor of a future from std::async
    // waits for the chat, which still uses the mutex and the pieces above.
    std::future<Result<std::string>> reply;
  };
  void start(Running& run, ChatQuestion question, ChatTransport transport = {},
             std::function<void(std::string_view)> also = {}) {
    // The explicit launch policy matters: a deferred call would run only inside get(), and nothing
    // could happen beside it. `run` is captured by reference, so it must stay where it is until
    // the chat ends.
    run.reply = std::async(std::launch::async, [&run, question = std::move(question), transport,
                                                also = std::move(also)] {
      return assistant_chat(
          question,
          [&](std::string_view delta) {
            {
              std::lock_guard lock(run.mutex);
              run.pieces.emplace_back(delta);
            }
            // Called after the lock is released, so the callback may take locks of its own or stop
            // the chat without holding up the list of pieces.
            if (also) also(delta);
          },
          transport);
    });
  }
};

TEST_F(StreamedChat, SendsTheConversationInOrderBehindTheSystemPrompt) {
  testing::ChatServer server;
  use(server.base_url());
  const auto history = turns({{"user", "我叫小林"}, {"assistant", "你好，小林"}});
  ASSERT_TRUE(
      assistant_chat(ChatQuestion{"我叫什么名字？", "chat", history, std::nullopt}, nullptr));
  ASSERT_EQ(server.requests().size(), 1u);
  const json body = json::parse(server.requests()[0].body);
  const std::string head = server.requests()[0].body.substr(0, 40);
  // The system prompt, two earlier turns and the new question make four, in that order.
  ASSERT_EQ(body["messages"].size(), 4u) << body.dump();
  EXPECT_EQ(body["messages"][0]["role"], "system");
  EXPECT_EQ(body["messages"][1], (json{{"content", "我叫小林"}, {"role", "user"}}));
  EXPECT_EQ(body["messages"][2], (json{{"content", "你好，小林"}, {"role", "assistant"}}));
  EXPECT_EQ(body["messages"][3], (json{{"content", "我叫什么名字？"}, {"role", "user"}}));
  EXPECT_EQ(body["stream"], true);
  // Searched in the raw text because a parsed object no longer shows the order of its members or
  // the spacing between them.
  EXPECT_NE(server.requests()[0].body.find(R"("model":"gpt-x","stream":true,"temperature":0.2})"),
            std::string::npos);
}

TEST_F(StreamedChat, AgentModeSendsItsContextOnceWhateverTheConversationHolds) {
  write_file(root() / "ws" / "a.txt", "");
  ASSERT_TRUE(set_workspace_cwd((root() / "ws").string()));
  testing::ChatServer server;
  use(server.base_url());
  // Built from the same workspace before the chat, so the system message that is sent must equal
  // it exactly. The loop then starts at 1, behind that message, and checks that neither the
  // earlier turns nor the question carry the workspace heading again.
  const std::string earlier_prompt = build_system_prompt("agent");
  const auto history = turns({{"user", "列出文件"}, {"assistant", "a.txt"}});
  ASSERT_TRUE(assistant_chat(ChatQuestion{"还有吗？", "agent", history, std::nullopt}, nullptr));
  const std::string body = server.requests().at(0).body;
  const json messages = json::parse(body)["messages"];
  EXPECT_EQ(messages[0]["content"], earlier_prompt);
  for (std::size_t i = 1; i < messages.size(); ++i) {
    EXPECT_EQ(messages[i]["content"].get<std::string>().find("工作区: "), std::string::npos);
  }
}

// Each piece is sent only once the one before it has reached the caller: the reply cannot
// have been read whole before it was handed on.
TEST_F(StreamedChat, HandsOnEachPieceAsItArrivesAndAnswersTheWholeReply) {
  const std::vector<std::string> parts = {"第一", "段", "\n\n```cpp\nint x;\n```"};
  // These three are declared before the server because its handler uses them: locals are destroyed
  // in reverse order, so they outlive it.
  std::mutex mutex;
  std::condition_variable seen_changed;
  std::size_t seen = 0;
  RawListener server([&](const RecordedRequest&, PeerConnection& peer) {
    peer.send(kStreamHead);
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (!peer.send(sse_piece(parts[i]))) return;
      // Piece i counts as handed on once `seen` is greater than i: after the first send, i is 0
      // and `seen` must reach 1. A client that collected the whole reply first would never raise
      // it, so after 30 seconds the peer gives up, the remaining parts are not sent and the
      // comparisons below fail.
      std::unique_lock lock(mutex);
      if (!seen_changed.wait_for(lock, 30s, [&] { return seen > i; })) return;
    }
    peer.send("data: [DONE]\n\n");
  });
  use(server.base_url());
  Running run;
  start(run, ChatQuestion{"hi", "chat", {}, std::nullopt}, {}, [&](std::string_view) {
    std::lock_guard lock(mutex);
    ++seen;
    seen_changed.notify_all();
  });
  const auto reply = run.reply.get();
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply.value(), "第一段\n\n```cpp\nint x;\n```");
  // One delta for each part: as the peer waits between sends, no two parts can arrive merged.
  EXPECT_EQ(run.pieces, parts);
}

TEST_F(StreamedChat, AnEndpointThatRefusesTheStreamFlagIsAskedOnceMoreWithoutIt) {
  RawListener server([&](const RecordedRequest& request, PeerConnection& peer) {
    // The peer decides by the presence of the member, not its value, so a retry that sent
    // `"stream":false` would be refused as well.
    const bool streamed = json::parse(request.body).contains("stream");
    peer.send(streamed ? testing::http_answer(400, R"({"error":{"message":"stream unsupported"}})")
                       : testing::http_answer(200, testing::completion_with_content(R"("plain")")));
  });
  use(server.base_url());
  const auto reply = assistant_chat("hi", "chat");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply.value(), "plain");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(json::parse(requests[1].body).contains("stream"), false);
  // The retry differs only in the flag: the conversation goes out again unchanged.
  EXPECT_EQ(json::parse(requests[0].body)["messages"], json::parse(requests[1].body)["messages"]);
}

TEST_F(StreamedChat, AnErrorThatRemainsWithoutTheFlagIsAnsweredAsItCame) {
  RawListener server([&](const RecordedRequest&, PeerConnection& peer) {
    peer.send(testing::http_answer(400, "bad model", "text/plain"));
  });
  use(server.base_url());
  EXPECT_EQ(assistant_chat("hi", "chat").error(), "API 400 Bad Request: bad model");
  // The first request had the flag and the second did not. Both got the same 400, and there is no
  // third try.
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(StreamedChat, AServerThatStallsMidStreamEndsAtTheStallLimit) {
  RawListener server([&](const RecordedRequest&, PeerConnection& peer) {
    peer.send(kStreamHead);
    peer.send(sse_piece("开头"));
    // Keeps the connection open and silent. Hanging up here would end the stream instead, and a
    // stream that ends without [DONE] still counts as a reply.
    peer.wait_for_stop();
  });
  use(server.base_url());
  Running run;
  // The first value is the stall limit and the second the overall limit. With 1 second against 5
  // minutes, only the stall limit can end this chat.
  start(run, ChatQuestion{"hi", "chat", {}, std::nullopt}, ChatTransport{1s, 5min});
  EXPECT_EQ(run.reply.get().error(), "服务器 1 秒内没有发送任何数据，请求已中止");
  // The piece that came before the limit was handed on, although the chat as a whole answers with
  // an error.
  EXPECT_EQ(run.pieces, std::vector<std::string>{"开头"});
}

// A peer that keeps the stall limit at bay, a piece now and then, still ends at the overall
// limit: here it sends nothing more after its first piece, and the stall limit is far off.
TEST_F(StreamedChat, AChatStillGoingAtTheOverallLimitEndsInItsOwnWords) {
  RawListener server([&](const RecordedRequest&, PeerConnection& peer) {
    peer.send(kStreamHead);
    peer.send(sse_piece("慢"));
    peer.wait_for_stop();
  });
  use(server.base_url());
  const auto reply = assistant_chat(ChatQuestion{"hi", "chat", {}, std::nullopt}, nullptr,
                                    ChatTransport{10min, 1500ms});
  // The limit of 1500 ms is reported as 1 second, since the text drops the fraction; a limit of
  // whole minutes is named in minutes.
  EXPECT_EQ(reply.error(), "助手回复超过 1 秒仍未完成，请求已中止");
  EXPECT_EQ(overall_limit_text(5min), "助手回复超过 5 分钟仍未完成，请求已中止");
}

TEST_F(StreamedChat, AStreamPastTheBodyLimitIsCut) {
  std::atomic<std::size_t> sent{0};
  RawListener server([&](const RecordedRequest&, PeerConnection& peer) {
    peer.send(kStreamHead);
    const std::string piece = sse_piece(std::string(1 << 20, 'z'));
    // Up to 256 pieces of a little over 1 MiB each, about four times the limit of 64 MiB. The loop
    // ends early when send() fails, which it does once the client has hung up.
    for (int i = 0; i < 256 && peer.send(piece); ++i) sent += piece.size();
  });
  use(server.base_url());
  const auto reply = assistant_chat("hi", "chat");
  EXPECT_EQ(reply.error(), "响应过大：超过 64 MiB 上限");
  // Bytes waiting in the kernel's buffers count as sent although the client never read them. The
  // bound therefore lies well above 64 MiB, yet below the 256 MiB of a client that reads
  // everything.
  EXPECT_LT(sent.load(), std::size_t{200} << 20) << "the client kept reading past its limit";
}

// The stop comes while the server says nothing and the stall limit is minutes away: the chat
// ends at once, the connection is closed (the server's next write fails) and the request id
// is free again.
TEST_F(StreamedChat, AStopEndsTheChatAtOnceAndHangsUp) {
  // Holds the peer silent until the test has the chat's error in hand.
  Gate answered;
  std::promise<bool> later_write;
  RawListener server([&](const RecordedRequest&, PeerConnection& peer) {
    peer.send(kStreamHead);
    peer.send(sse_piece("一半"));
    answered.wait();
    // The loop tries at most 4096 writes of 4098 bytes, about 16 MiB. Each is a comment line of
    // the event stream, so even a chat that was still reading would get no further piece from
    // them.
    bool open = true;
    // A closed connection refuses a write at the latest once the kernel's buffers are full.
    for (int i = 0; i < 4096 && open; ++i) open = peer.send(std::string(4096, ':') + "\n\n");
    later_write.set_value(open);
  });
  use(server.base_url());
  Running run;
  // The stop is called from inside the piece callback, so it has to work while the chat is in the
  // middle of handing on a piece.
  start(run, ChatQuestion{"hi", "chat", {}, "req-1"}, ChatTransport{10min, 10min},
        [](std::string_view) { stop_assistant_chat("req-1"); });
  EXPECT_EQ(run.reply.get().error(), "助手请求已停止");
  // Opened only after the error has come back: the chat noticed the stop without needing another
  // byte from the server.
  answered.open();
  EXPECT_FALSE(later_write.get_future().get());
  EXPECT_EQ(run.pieces, std::vector<std::string>{"一半"});

  testing::ChatServer plain;
  use(plain.base_url());
  EXPECT_TRUE(assistant_chat(ChatQuestion{"again", "chat", {}, "req-1"}, nullptr));
}

TEST_F(StreamedChat, AStopBeforeTheChatStartsSendsNothing) {
  testing::ChatServer server;
  use(server.base_url());
  // No chat has this id yet, as when a stop overtakes a chat that is still queued. The id is kept,
  // and the chat that arrives with it ends before it connects.
  stop_assistant_chat("req-early");
  EXPECT_EQ(assistant_chat(ChatQuestion{"hi", "chat", {}, "req-early"}, nullptr).error(),
            "助手请求已停止");
  EXPECT_TRUE(server.requests().empty());
  // Remembered once: the next chat of that id runs.
  EXPECT_TRUE(assistant_chat(ChatQuestion{"hi", "chat", {}, "req-early"}, nullptr));
}

TEST_F(StreamedChat, AgentModeListsNothingInsideTheKeyDirectory) {
  save("p", "http://127.0.0.1:1/v1", "sk-test");  // a key file in the data directory
  ASSERT_TRUE(set_workspace_cwd(data_dir().string()));
  const std::string prompt = build_system_prompt("agent");
  // The store file must be listed: this shows that the listing works here and that the absence of
  // the key directory's content is no accident of an empty sample.
  EXPECT_NE(prompt.find("desk-assistant-v1.json"), std::string::npos) << prompt;
  EXPECT_EQ(prompt.find("credentials/"), std::string::npos) << prompt;
  // With the workspace inside the key directory, listed paths no longer contain "credentials/", so
  // the test looks for the subdirectory's name and the key files' extension instead.
  ASSERT_TRUE(set_workspace_cwd((data_dir() / "credentials").string()));
  const std::string inside = build_system_prompt("agent");
  EXPECT_EQ(inside.find("assistant"), std::string::npos) << inside;
  EXPECT_EQ(inside.find(".key"), std::string::npos) << inside;
}

// What the page sees: pieces as "assistant-chunk" events naming its request, and a stop that
// reaches the chat while it streams, whatever the command thread is doing.
class RecordingSink final : public EventSink {
 public:
  void emit(std::string_view event, const ordered_json& payload) override {
    std::lock_guard lock(m_mutex);
    // An ordered_json keeps its members in the order they were added, so tests can compare the
    // whole event as text.
    m_events.push_back(std::string(event) + " " + payload.dump());
    m_changed.notify_all();
  }
  // `count` is the total since the sink was made, not the number of new events. Answers false if
  // it is not reached within 60 seconds.
  bool wait_for(std::size_t count) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, 60s, [&] { return m_events.size() >= count; });
  }
  std::vector<std::string> events() {
    std::lock_guard lock(m_mutex);
    return m_events;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::string> m_events;
};

TEST_F(StreamedChat, TheCommandsEmitPiecesForTheRequestAndAStopFreesTheWorker) {
  RawListener server([&](const RecordedRequest& request, PeerConnection& peer) {
    peer.send(kStreamHead);
    // Sends the question, which is the last message, back as the piece. Each event can then be
    // matched to its request: "r2" must carry "q2".
    peer.send(sse_piece(json::parse(request.body)["messages"].back()["content"]));
    peer.wait_for_stop();
  });
  use(server.base_url());
  RecordingSink events;
  AppHandle app = make_app_handle(events);
  TerminalState terminal;
  // As many chats as there are workers, each held by a server that never ends its stream. The
  // answers outlive the dispatcher, which finishes every call as it goes.
  std::vector<std::promise<CommandResult>> replies(Dispatcher::kChatWorkers);
  std::promise<CommandResult> stopped;
  Dispatcher dispatcher(CommandContext{app, terminal});
  for (std::size_t i = 0; i < replies.size(); ++i) {
    dispatcher.submit("assistant_chat",
                      {{"message", "q" + std::to_string(i)},
                       {"mode", "chat"},
                       {"request", "r" + std::to_string(i)},
                       {"history", json::array({{{"role", "user"}, {"content", "earlier"}}})}},
                      [&, i](CommandResult r) { replies[i].set_value(std::move(r)); });
  }
  // From here on every chat worker is taken: each chat has shown its first piece and none can
  // finish. A stop that had to wait for a chat worker would never run.
  ASSERT_TRUE(events.wait_for(replies.size()));
  const auto seen = events.events();
  // The chats run side by side, so their events come in no fixed order and each is searched for in
  // the whole list.
  for (std::size_t i = 0; i < replies.size(); ++i) {
    const std::string event = R"(assistant-chunk {"request":"r)" + std::to_string(i) +
                              R"(","delta":"q)" + std::to_string(i) + R"("})";
    EXPECT_NE(std::find(seen.begin(), seen.end(), event), seen.end()) << event;
  }
  dispatcher.submit("stop_assistant_chat", {{"request", "r0"}},
                    [&](CommandResult r) { stopped.set_value(std::move(r)); });
  EXPECT_TRUE(stopped.get_future().get());
  EXPECT_EQ(replies[0].get_future().get().error(), "助手请求已停止");
  // The freed worker takes the next chat: its piece arrives while the others still hold theirs.
  dispatcher.submit("assistant_chat", {{"message", "next"}, {"mode", "chat"}, {"request", "n"}},
                    [](CommandResult) {});
  ASSERT_TRUE(events.wait_for(replies.size() + 1));
  // The newest event can only be this one, as the other servers send nothing after their first
  // piece.
  EXPECT_EQ(events.events().back(), R"(assistant-chunk {"request":"n","delta":"next"})");
  // Ends the chats that still run, because the dispatcher waits for its calls when it goes. The
  // ids are written out for four workers, r0 being stopped already; with a larger kChatWorkers the
  // added ids belong here too.
  for (const char* id : {"r1", "r2", "r3", "n"}) stop_assistant_chat(id);
}

}  // namespace
}  // namespace velune
