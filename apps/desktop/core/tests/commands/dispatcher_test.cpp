#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "commands/dispatcher.hpp"
#include "support/test_env.hpp"
#include "workspace/workspace.hpp"

namespace velune {
namespace {

namespace fs = std::filesystem;

// Collects the answers, with the thread each came from.
class Answers {
 public:
  Dispatcher::Reply reply(int id) {
    return [this, id](CommandResult result) {
      std::lock_guard lock(m_mutex);
      m_order.push_back(id);
      m_threads.push_back(std::this_thread::get_id());
      m_results.emplace(id, std::move(result));
      m_changed.notify_all();
    };
  }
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
  const CommandResult& result(int id) {
    std::lock_guard lock(m_mutex);
    return m_results.at(id);
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<int> m_order;
  std::vector<std::thread::id> m_threads;
  std::map<int, CommandResult> m_results;
};

class DispatcherTest : public testing::SandboxTest {
 protected:
  NullEventSink m_events;
  AppHandle m_app{m_events, std::nullopt, std::nullopt, fs::path()};
  TerminalState m_terminal;
  CommandContext m_context{m_app, m_terminal};
};

TEST_F(DispatcherTest, RunsSynchronousCommandsInArrivalOrderOnOneOtherThread) {
  Answers answers;
  {
    Dispatcher dispatcher(m_context);
    // Each get must see the set submitted just before it.
    for (int i = 0; i < 40; i += 2) {
      const fs::path dir = root() / ("w" + std::to_string(i));
      fs::create_directories(dir);
      dispatcher.submit("set_workspace_cwd", {{"cwd", dir.string()}}, answers.reply(i));
      dispatcher.submit("get_workspace_cwd", json::object(), answers.reply(i + 1));
    }
    dispatcher.submit("no_such_command", json::object(), answers.reply(40));
  }  // the destructor finishes every accepted call
  std::vector<int> expected(41);
  for (int i = 0; i <= 40; ++i) expected[static_cast<std::size_t>(i)] = i;
  EXPECT_EQ(answers.order(), expected);
  for (int i = 1; i < 40; i += 2) {
    EXPECT_EQ(answers.result(i).value(),
              ordered_json((root() / ("w" + std::to_string(i - 1))).string()));
  }
  EXPECT_EQ(answers.result(40).error(), "command no_such_command not found");
  const auto threads = answers.threads();
  for (const auto& thread : threads) {
    EXPECT_EQ(thread, threads.front());
    EXPECT_NE(thread, std::this_thread::get_id());
  }
}

TEST_F(DispatcherTest, AssistantChatIsAnsweredOnAWorkerWhileTheCommandThreadIsBusy) {
  // A CLI that holds the command thread until the test lets it go.
  const fs::path gate = root() / "gate";
  set_env("VELUNE_BIN", write_gated_cli(root() / "velune", gate, "done\n").string());
  Answers answers;
  Dispatcher dispatcher(m_context);
  dispatcher.submit("run_velune_doctor", json::object(), answers.reply(1));
  dispatcher.submit("assistant_chat", {{"mode", "chat"}}, answers.reply(2));  // no message

  ASSERT_TRUE(answers.wait_for(1));
  EXPECT_EQ(answers.order(), std::vector<int>{2});
  const std::string& error = answers.result(2).error();
  EXPECT_NE(error.find("message"), std::string::npos) << error;
  EXPECT_NE(error.find("assistant_chat"), std::string::npos) << error;

  write_file(gate, "");
  ASSERT_TRUE(answers.wait_for(2));
  EXPECT_EQ(answers.result(1).value(), ordered_json("done\n"));
  const auto threads = answers.threads();
  EXPECT_NE(threads[0], threads[1]);
  EXPECT_NE(threads[0], std::this_thread::get_id());
}

// Answers run ahead of the page's first calls: the workspace is changed behind the dispatcher's
// back once the warmed answers are made, so an answer from before the change is a warmed one.
TEST_F(DispatcherTest, AWarmedAnswerStandsInOnlyForTheFirstPlainCallBeforeAnyOther) {
  using namespace std::chrono_literals;
  struct Case {
    const char* what;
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
    store_workspace("/before");
    Answers answers;
    Dispatcher dispatcher(m_context, c.life);
    dispatcher.warm(warmed);
    // Answered after every warm-up job, which were posted before it.
    dispatcher.submit("get_ghostty_info", json::object(), answers.reply(0));
    ASSERT_TRUE(answers.wait_for(1));
    if (c.between) {
      dispatcher.submit(c.between, json::object(), answers.reply(1));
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
  const CommandSpec throws_std{"throws_std", Execution::command_thread,
                               [](CommandContext&, const json&) -> CommandResult {
                                 throw std::runtime_error("disk on fire");
                               }};
  const CommandSpec throws_other{"throws_other", Execution::command_thread,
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
