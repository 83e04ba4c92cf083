#include "commands/executor.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "support/gate.hpp"
#include "support/wait.hpp"

namespace velune {
namespace {

using namespace std::chrono_literals;

using testing::eventually;

// Whether a call started at once decides if the bridge waits for its answer: a wrong "free"
// makes the window wait for nothing, a wrong "busy" costs every quick call a wake-up.
TEST(Executor, PostSaysWhetherTheJobFoundTheThreadFree) {
  for (const auto linger : {0us, 300us}) {
    SCOPED_TRACE(linger.count());
    Executor executor("test-executor", 1, linger);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> ran{0};

    EXPECT_TRUE(executor.post([&, released] {
      released.wait();
      ++ran;
    }));
    EXPECT_FALSE(executor.post([&] { ++ran; }));  // runs after the first, which holds the thread
    release.set_value();
    ASSERT_TRUE(eventually([&] { return ran == 2; }));
    // Free again once the jobs are done, whether the thread still watches or sleeps.
    EXPECT_TRUE(eventually([&] { return executor.post([&] { ++ran; }); }));
    EXPECT_TRUE(eventually([&] { return executor.post([&] { ++ran; }); }));
  }
}

TEST(Executor, AThreadWatchingForWorkRunsJobsInOrderAndStopsWithTheExecutor) {
  std::vector<int> order;
  {
    Executor executor("test-executor", 1, 300us);
    for (int i = 0; i < 200; ++i) {
      executor.post([&order, i] { order.push_back(i); });
      if (i % 3 == 0) std::this_thread::sleep_for(50us);  // some land while it watches
    }
  }  // the destructor runs what is queued and joins, watching or not
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

// The workers of the commands that wait on children or the network: a job never waits behind
// the busy ones while the limit allows another thread, and past it waits for a free one.
TEST(Executor, AJobThatFindsEveryThreadBusyGetsANewOneUpToTheLimit) {
  std::mutex mutex;
  std::condition_variable changed;
  int started = 0;
  testing::Gate release;
  const auto started_at_least = [&](int count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 30s, [&] { return started >= count; });
  };
  const auto holding_job = [&] {
    {
      std::lock_guard lock(mutex);
      ++started;
      changed.notify_all();
    }
    release.wait();
  };
  Executor executor("test-executor", 1, 0us, 3);
  for (int i = 0; i < 3; ++i) executor.post(holding_job);
  ASSERT_TRUE(started_at_least(3));  // each on a thread of its own, though one was there at first

  executor.post(holding_job);  // past the limit
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(started, 3);
  }
  release.open();
  EXPECT_TRUE(started_at_least(4));
}

}  // namespace
}  // namespace velune
