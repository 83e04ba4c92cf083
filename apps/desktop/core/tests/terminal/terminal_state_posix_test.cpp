// The session's parts in process that need POSIX calls: a read failure, a census of children
// and a grandchild started by a "#!/bin/sh" CLI.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "common/app_handle.hpp"
#include "common/text.hpp"
#include "support/process_census.hpp"
#include "support/terminal_events.hpp"
#include "support/test_env.hpp"
#include "support/wait.hpp"
#include "terminal/terminal_output.hpp"
#include "terminal/terminal_readers_posix.hpp"
#include "terminal/terminal_state.hpp"
#include "terminal/terminal_state_fixture.hpp"

namespace velune {
namespace {

using testing::children_of_this_process;
using testing::eventually;
using testing::fixture;
using testing::TerminalRecorder;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kPatience = 30s;

TEST(TerminalReader, ReadFailureIsReportedOnStderrThenTheSessionEnds) {
  TerminalRecorder sink;
  const int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);  // read() fails with EISDIR
  ASSERT_GE(fd, 0);
  pump_terminal_stream(sink, fd, "stdout", -1);
  ::close(fd);
  const auto events = sink.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].stream, "stderr");
  EXPECT_EQ(events[0].data, "\r\n终端读取失败：" + os_error_text(EISDIR) + "\r\n");
  EXPECT_EQ(events[1].stream, "system");
  EXPECT_EQ(events[1].data, kSessionEndedNotice);
}

// The window closes while the command thread may be starting a session: whichever comes
// first, no child is left running once the close has returned, and later starts are refused.
TEST_F(TerminalStateTest, CloseDuringAStartLeavesNoChildBehind) {
  use_cli(fixture("term_echo_hex"));
  for (int round = 0; round < 60; ++round) {
    TerminalState state;
    std::thread starter([&] { (void)spawn_velune_terminal(m_app, state, on_pipes()); });
    std::this_thread::sleep_for(std::chrono::microseconds(round * 100));
    close_velune_terminal(state);
    starter.join();
    ASSERT_TRUE(eventually([] { return children_of_this_process() == 0; }, 5s))
        << "round " << round << ": a session child outlived the close";
    const auto late = spawn_velune_terminal(m_app, state, on_pipes());
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error(), "应用正在退出，未启动终端");
  }
}

// Destruction (the window closing) ends what the CLI started in the background as well.
TEST_F(TerminalStateTest, DestructionEndsTheSessionsProcessGroupGrandchildIncluded) {
  const fs::path pids = root() / "pids";
  const fs::path cli = write_file(
      root() / "with-grandchild",
      "#!/bin/sh\nsleep 120 &\necho \"$$ $!\" > '" + pids.string() + "'\necho started\nexec cat\n",
      true);
  use_cli(cli.string());
  auto state = std::make_unique<TerminalState>();
  ASSERT_TRUE(spawn_velune_terminal(m_app, *state, on_pipes()));
  ASSERT_TRUE(m_sink.wait_for_text("started"));
  pid_t child = 0;
  pid_t grandchild = 0;
  ASSERT_EQ(std::sscanf(testing::read_file(pids).c_str(), "%d %d", &child, &grandchild), 2);

  auto destroyed = std::async(std::launch::async, [&] { state.reset(); });
  const bool finished = destroyed.wait_for(kPatience) == std::future_status::ready;
  // SIGKILL reaches the grandchild (not ours to wait for) a moment after it is sent.
  const bool grandchild_ran_on =
      finished && !eventually([&] { return !testing::process_running(grandchild); }, 10s);
  ::kill(grandchild, SIGKILL);  // lets a stuck reader go, so a failure does not hang here
  destroyed.wait();
  EXPECT_TRUE(finished) << "destruction waited for the grandchild";
  EXPECT_FALSE(grandchild_ran_on) << "the grandchild outlived the session";
  EXPECT_FALSE(testing::process_running(child));
}

}  // namespace
}  // namespace velune
