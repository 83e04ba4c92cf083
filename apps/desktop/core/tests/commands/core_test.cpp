// The core as a front end builds it: its commands' events reach the sink it was given; its end
// answers what was accepted before it ends the terminal session; shutdown() leaves no session.
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

#include "commands/core.hpp"
#include "support/terminal_events.hpp"
#include "support/test_env.hpp"

namespace velune {
namespace {

// The answers by call, as the front end's replies receive them.
class Replies {
 public:
  Core::Reply reply(int id) {
    return [this, id](CommandResult result) {
      std::lock_guard lock(m_mutex);
      ++m_calls[id];
      m_results.insert_or_assign(id, std::move(result));
      m_changed.notify_all();
    };
  }
  bool wait_for(int id) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_calls.contains(id); });
  }
  CommandResult result(int id) {
    std::lock_guard lock(m_mutex);
    return m_results.at(id);
  }
  std::map<int, int> calls() {
    std::lock_guard lock(m_mutex);
    return m_calls;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::map<int, int> m_calls;  // replies per call
  std::map<int, CommandResult> m_results;
};

class CoreTest : public testing::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    set_env("VELUNE_BIN", testing::fixture("term_echo_hex"));
  }

  testing::TerminalRecorder m_events;  // outlives the core
  Replies m_replies;
};

TEST_F(CoreTest, AnswersEveryAcceptedCallBeforeItsEndStopsTheSession) {
  {
    Core core(m_events);
    core.submit("spawn_velune_terminal", {{"cwd", root().string()}, {"mode", "pipes"}},
                m_replies.reply(1));
    // Queued behind the start: the end must not overtake them.
    core.submit("write_velune_terminal", {{"data", "hi"}}, m_replies.reply(2));
    core.submit("write_velune_terminal", {{"data", "!"}}, m_replies.reply(3));
  }
  EXPECT_EQ(m_replies.calls(), (std::map<int, int>{{1, 1}, {2, 1}, {3, 1}}));
  EXPECT_EQ(m_replies.result(1).value(), ordered_json(1));
  EXPECT_TRUE(m_replies.result(2));
  EXPECT_TRUE(m_replies.result(3));
}

TEST_F(CoreTest, SendsTheSessionsOutputToItsSinkAndShutdownEndsTheSession) {
  Core core(m_events);
  core.submit("spawn_velune_terminal", {{"cwd", root().string()}, {"mode", "pipes"}},
              m_replies.reply(1));
  core.submit("write_velune_terminal", {{"data", "hi"}}, m_replies.reply(3));
  ASSERT_TRUE(m_events.wait_for_text("6869"));

  core.shutdown();
  ASSERT_TRUE(m_events.wait_for_session_end());
  core.submit("spawn_velune_terminal", {{"cwd", root().string()}}, m_replies.reply(2));
  ASSERT_TRUE(m_replies.wait_for(2));
  EXPECT_EQ(m_replies.result(2).error(), "应用正在退出，未启动终端");
}

}  // namespace
}  // namespace velune
