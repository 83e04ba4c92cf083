#include "commands/executor.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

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

}  // namespace
}  // namespace velune
