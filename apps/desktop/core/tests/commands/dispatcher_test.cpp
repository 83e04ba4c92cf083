/*
 * Runs commands through the dispatcher and checks that calls on one state keep their arrival
 * order, that a slow call holds up only its own lane, and that each accepted call is answered
 * once. Answers records every reply with its id and thread. A gated CLI and a server that stops in
 * mid-answer keep chosen calls unfinished until the test releases them, so the tests can judge by
 * the order of answers instead of by timing. The last two tests cover answers prepared in advance
 * and exceptions thrown by commands.
 */
#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "commands/dispatcher.hpp"
#include "support/gate.hpp"
#include "support/raw_listener.hpp"
#include "support/test_env.hpp"
#include "workspace/workspace.hpp"

namespace velune {
namespace {

namespace fs = std::filesystem;

// Collects the answers, with the thread each came from and how often each call was answered.
class Answers {
 public:
  // The callback keeps a pointer to this object, so an Answers must be declared before the
  // dispatcher that uses it: the dispatcher may still reply while it is being destroyed.
  Dispatcher::Reply reply(int id) {
    return [this, id](CommandResult result) {
      std::lock_guard lock(m_mutex);
      m_order.push_back(id);
      m_threads.push_back(std::this_thread::get_id());
      // A second reply would replace the stored result unnoticed; the count is what reveals it.
      ++m_replies[id];
      m_results.insert_or_assign(id, std::move(result));
      m_changed.notify_all();
    };
  }
  // Counts replies and not particular ids: wait_for(3) returns after any three. The limit turns a
  // lane that is stuck into a failed test.
  bool wait_for(std::size_t count) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(30),
                              [&] { return m_order.size() >= count; });
  }
  std::vector<int> order() {
    std::lock_guard lock(m_mutex);
    return m_order;
  }
  std::vector<std::thread::id> threads() {
    std::lock_guard lock(m_mutex);
    return m_threads;
  }
  // The reference outlives the lock, which works because a std::map does not move its elements
  // when others are added. An id that has no answer yet makes at() throw, so wait first.
  const CommandResult& result(int id) {
    std::lock_guard lock(m_mutex);
    return m_results.at(id);
  }
  // True when each of the calls 1..count was answered exactly once.
  bool each_answered_once(int count) {
    std::lock_guard lock(m_mutex);
    for (int id = 1; id <= count; ++id) {
      // The index adds a zero entry for an unanswered id, but the function returns false at once,
      // so that entry never reaches the size check below.
      if (m_replies[id] != 1) return false;
    }
    // Catches replies to ids outside the range: with count 2 and answers for 1, 2 and 3, the size
    // is 3.
    return m_replies.size() == static_cast<std::size_t>(count);
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<int> m_order;
  std::vector<std::thread::id> m_threads;
  std::map<int, int> m_replies;
  std::map<int, CommandResult> m_results;
};

class DispatcherTest : public testing::SandboxTest {
 protected:
  // A CLI that holds whatever runs it (a doctor, a version query, a session) until the test
  // opens the gate.
  void use_gated_cli() {
    set_env("VELUNE_BIN", write_gated_cli(root() / "velune", gate(), "done\n").string());
  }
  // A path in the sandbox; writing an empty file there opens the gate.
  fs::path gate() const { return root() / "gate"; }

  NullEventSink m_events;
  AppHandle m_app{m_events, std::nullopt, std::nullopt, fs::path()};
  TerminalState m_terminal;
  CommandContext m_context{m_app, m_terminal};
};

// One call and what its answer must be.
struct Call {
  std::string cmd;
  json args;
  // Also receives failed results, so a check must test the result before it reads value().
  std::function<bool(const CommandResult&)> answered_right;
};

bool ok(const CommandResult& result) {
  return static_cast<bool>(result);
}

// The calls each state gets in round `i`: a change, then what must see it.
struct StateRounds {
  const char* state;
  // Values depend on `i`, so a query that overtakes its change shows the previous round's value
  // and fails.
  std::function<std::vector<Call>(int i, const fs::path& root)> round;
};

TEST_F(DispatcherTest, KeepsTheArrivalOrderOfTheCallsOnEachStateWhileTheLanesRunSideBySide) {
  use_gated_cli();  // the doctor holds its lane to the end; the sessions run it too
  const StateRounds states[] = {
      {"workspace",
       [](int i, const fs::path& root) {
         const std::string cwd = (root / ("w" + std::to_string(i))).string();
         fs::create_directories(cwd);
         return std::vector<Call>{
             {"set_workspace_cwd", {{"cwd", cwd}}, ok},
             {"get_workspace_cwd", json::object(),
              [cwd](const CommandResult& r) { return r && r.value() == cwd; }}};
       }},
      {"settings",
       [](int i, const fs::path&) {
         const std::string mode = "mode" + std::to_string(i);
         return std::vector<Call>{
             {"update_permissions", {{"mode", mode}}, ok},
             {"read_config_summary", json::object(), [mode](const CommandResult& r) {
                // The newline ends the match; without it, mode1 would also be found in a summary
                // that says mode10.
                return r && r.value().get<std::string>().find("defaultMode: " + mode + "\n") !=
                                std::string::npos;
              }}};
       }},
      {"profiles",
       [](int i, const fs::path&) {
         // Without an id each save adds a profile, so the list after round `i` holds i + 1 of
         // them: one after round 0, two after round 1.
         const json profile = {{"name", "n" + std::to_string(i)},
                               {"apiUrl", "http://127.0.0.1:9/v1"},
                               {"model", "m"}};
         return std::vector<Call>{
             {"save_assistant_profile", {{"profile", profile}}, ok},
             {"get_assistant_profiles", json::object(), [i](const CommandResult& r) {
                return r && r.value().size() == static_cast<std::size_t>(i) + 1;
              }}};
       }},
      {"terminal",
       [](int i, const fs::path& root) {
         // Each round starts and stops its own session, and the start answers with a number that
         // grows by one, so round 0 expects 1. A write that ran before the start or after the stop
         // would fail.
         return std::vector<Call>{
             {"spawn_velune_terminal",
              {{"cwd", root.string()}},
              [i](const CommandResult& r) { return r && r.value() == i + 1; }},
             {"write_velune_terminal", {{"data", "x"}}, ok},  // fails unless a session runs
             {"stop_velune_terminal", json::object(), ok}};
       }},
  };
  const int rounds = testing::process_rounds(10);

  Answers answers;
  std::map<int, std::pair<std::size_t, Call>> calls;  // by id: the state and the call
  {
    Dispatcher dispatcher(m_context);
    int next = 1;
    dispatcher.submit("run_velune_doctor", json::object(), answers.reply(next++));
    for (int i = 0; i < rounds; ++i) {
      for (std::size_t state = 0; state < std::size(states); ++state) {
        for (Call& call : states[state].round(i, root())) {
          const int id = next++;
          // Submitted before the call is moved into the map, since the move leaves its command and
          // arguments unspecified.
          dispatcher.submit(call.cmd, call.args, answers.reply(id));
          calls.emplace(id, std::pair{state, std::move(call)});
        }
      }
    }
    // The gate is still closed, so the doctor cannot be among these answers. If another lane
    // waited for it, this would time out.
    ASSERT_TRUE(answers.wait_for(calls.size()));  // all but the doctor's
    // Must come before the scope ends: the destructor waits for the doctor, which waits for the
    // gate.
    write_file(gate(), "");
  }  // the destructor finishes every accepted call

  // One more than the map holds, for the doctor with id 1. Ten rounds make 2 + 2 + 2 + 3 = 9 calls
  // each, so 90 calls and 91 answers.
  ASSERT_TRUE(answers.each_answered_once(static_cast<int>(calls.size()) + 1));
  EXPECT_EQ(answers.order().back(), 1);  // the doctor held nothing but its own lane
  EXPECT_EQ(answers.result(1).value(), ordered_json("done\n"));
  // Only the order within a state is fixed. In round 0 the workspace has ids 2 and 3 and the
  // settings 4 and 5: the answers 2, 4, 3, 5 are right, while 3 before 2 is not.
  std::vector<std::vector<int>> order_by_state(std::size(states));
  for (int id : answers.order()) {
    if (id == 1) continue;
    const auto& [state, call] = calls.at(id);
    order_by_state[state].push_back(id);
    const CommandResult& result = answers.result(id);
    EXPECT_TRUE(call.answered_right(result))
        << states[state].state << ": " << call.cmd << " " << call.args.dump() << " answered "
        << (result ? result.value().dump() : result.error());
  }
  for (std::size_t state = 0; state < std::size(states); ++state) {
    SCOPED_TRACE(states[state].state);
    EXPECT_TRUE(std::is_sorted(order_by_state[state].begin(), order_by_state[state].end()));
  }
}

// A server that sends the start of its answer and the rest only when the test says so.
class TricklingServer {
 public:
  TricklingServer()
      : m_listener([this](const testing::RecordedRequest&, testing::PeerConnection& peer) {
          const std::string answer =
              testing::http_answer(200, R"({"version":"9.9.9","dist-tags":{"latest":"9.9.9"}})");
          // Four characters for the blank line that ends the headers and one more for the first
          // byte of the body, so the client is left in the middle of the body.
          const std::size_t first_part = answer.find("\r\n\r\n") + 5;
          if (!peer.send(answer.substr(0, first_part))) return;
          {
            // The lock is held for the count only. Kept during the wait below, it would stop a
            // second connection from being counted, and wait_for_trickling(2) could not succeed.
            std::lock_guard lock(m_mutex);
            ++m_trickling;
            m_changed.notify_all();
          }
          m_rest.wait();
          peer.send(answer.substr(first_part));
        }) {}
  // Also releases the handlers when a test ends early, before it has called send_the_rest().
  ~TricklingServer() { m_rest.open(); }  // before the listener joins its connections

  std::string base_url() const { return m_listener.base_url(); }
  bool wait_for_trickling(int count) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_trickling >= count; });
  }
  void send_the_rest() { m_rest.open(); }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_trickling = 0;
  testing::Gate m_rest;
  testing::RawListener m_listener;  // declared last: its handlers use the members above
};

TEST_F(DispatcherTest, ASlowDoctorAndATricklingServerNeverHoldTheTerminal) {
  use_gated_cli();
  TricklingServer server;
  set_env("VELUNE_DESK_NPM_REGISTRY", server.base_url());
  set_env("VELUNE_DESK_DOWNLOAD_SERVER", server.base_url());
  Answers answers;
  Dispatcher dispatcher(m_context);
  dispatcher.submit("run_velune_doctor", json::object(), answers.reply(1));
  dispatcher.submit("get_velune_info", json::object(), answers.reply(2));
  dispatcher.submit("check_desk_update", json::object(), answers.reply(3));
  // Both requests must be stuck in mid-answer before the terminal's calls are submitted; otherwise
  // these might come first merely because the others had not started.
  ASSERT_TRUE(server.wait_for_trickling(2));  // the registry's and the download server's

  dispatcher.submit("spawn_velune_terminal", {{"cwd", root().string()}}, answers.reply(4));
  dispatcher.submit("write_velune_terminal", {{"data", "hello\n"}}, answers.reply(5));
  dispatcher.submit("stop_velune_terminal", json::object(), answers.reply(6));
  ASSERT_TRUE(answers.wait_for(3));
  // With the gate and the server both held, three answers can only be the terminal's, and they
  // must come in the order of their calls.
  EXPECT_EQ(answers.order(), (std::vector<int>{4, 5, 6}));
  for (int id : {4, 5, 6}) EXPECT_TRUE(answers.result(id)) << answers.result(id).error();

  // Two releases, because the doctor waits for the gate and the requests wait for the server.
  write_file(gate(), "");
  server.send_the_rest();
  ASSERT_TRUE(answers.wait_for(6));
  EXPECT_TRUE(answers.each_answered_once(6));
  EXPECT_EQ(answers.result(1).value(), ordered_json("done\n"));
  EXPECT_TRUE(answers.result(3)) << answers.result(3).error();
}

TEST_F(DispatcherTest, AssistantChatIsAnsweredOnAWorkerWhileADoctorRuns) {
  use_gated_cli();
  Answers answers;
  Dispatcher dispatcher(m_context);
  dispatcher.submit("run_velune_doctor", json::object(), answers.reply(1));
  dispatcher.submit("assistant_chat", {{"mode", "chat"}}, answers.reply(2));  // no message

  // The doctor is held by the gate, so the first answer has to be the chat's refusal.
  ASSERT_TRUE(answers.wait_for(1));
  EXPECT_EQ(answers.order(), std::vector<int>{2});
  const std::string& error = answers.result(2).error();
  EXPECT_NE(error.find("message"), std::string::npos) << error;
  EXPECT_NE(error.find("assistant_chat"), std::string::npos) << error;

  write_file(gate(), "");
  ASSERT_TRUE(answers.wait_for(2));
  EXPECT_EQ(answers.result(1).value(), ordered_json("done\n"));
  const auto threads = answers.threads();
  // Threads are listed in the order of the answers: index 0 is the chat's and index 1 the
  // doctor's. The chat's must also differ from the thread that submitted it.
  EXPECT_NE(threads[0], threads[1]);
  EXPECT_NE(threads[0], std::this_thread::get_id());
}

// Answers run ahead of the page's first calls: the workspace is changed behind the dispatcher's
// back once the warmed answers are made, so an answer from before the change is a warmed one.
TEST_F(DispatcherTest, AWarmedAnswerStandsInOnlyForTheFirstPlainCallBeforeAnyOther) {
  using namespace std::chrono_literals;
  struct Case {
    const char* what;
    // How long a warmed answer may be used; at 0ms it is too old as soon as it is made.
    std::chrono::milliseconds life;
    const char* between;  // a command called after the warm-up, before the query
    json args;
    const char* expected;
  };
  const Case cases[] = {
      {"the first call", 10s, nullptr, json::object(), "/before"},
      {"another command ran first", 10s, "read_config_summary", json::object(), "/after"},
      {"an unknown command came first", 10s, "no_such_command", json::object(), "/after"},
      {"the call has arguments", 10s, nullptr, {{"depth", 1}}, "/after"},
      {"the answer is too old", 0ms, nullptr, json::object(), "/after"},
  };
  const std::array<std::string_view, 3> warmed{"get_workspace_cwd", "get_ghostty_info",
                                               "assistant_chat"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Resets what the previous case left behind, since all cases share one sandbox.
    store_workspace("/before");
    Answers answers;
    Dispatcher dispatcher(m_context, c.life);
    dispatcher.warm(warmed);
    // Without this wait the warm-up could read the workspace after it is changed below, and the
    // first case would get "/after".
    dispatcher.wait_for_warm_answers();
    // A plain call to another warmed query does not use up or cancel the workspace's answer: the
    // first case still gets "/before" after it.
    dispatcher.submit("get_ghostty_info", json::object(), answers.reply(0));
    ASSERT_TRUE(answers.wait_for(1));
    if (c.between) {
      dispatcher.submit(c.between, json::object(), answers.reply(1));
      // The command in between must have finished before the workspace changes, and it adds one
      // answer to the counts waited for.
      ASSERT_TRUE(answers.wait_for(2));
    }
    store_workspace("/after");
    dispatcher.submit("get_workspace_cwd", c.args, answers.reply(2));
    dispatcher.submit("get_workspace_cwd", json::object(), answers.reply(3));
    ASSERT_TRUE(answers.wait_for(c.between ? 4 : 3));
    EXPECT_EQ(answers.result(2).value(), ordered_json(c.expected));
    EXPECT_EQ(answers.result(3).value(), ordered_json("/after"));  // taken once at most
  }
}

TEST_F(DispatcherTest, AnExceptionInsideACommandBecomesAnErrorText) {
  const CommandSpec throws_std{"throws_std", Lane::free,
                               [](CommandContext&, const json&) -> CommandResult {
                                 throw std::runtime_error("disk on fire");
                               }};
  // An int is no std::exception and carries no text, so the error names the command instead.
  const CommandSpec throws_other{"throws_other", Lane::free,
                                 [](CommandContext&, const json&) -> CommandResult { throw 7; }};
  auto from_std = run_command_safely(m_context, &throws_std, "throws_std", json::object());
  ASSERT_FALSE(from_std);
  EXPECT_EQ(from_std.error(), "disk on fire");
  auto from_other = run_command_safely(m_context, &throws_other, "throws_other", json::object());
  ASSERT_FALSE(from_other);
  EXPECT_EQ(from_other.error(), "unknown error in command throws_other");
}

}  // namespace
}  // namespace velune
