#include "shell/glib/main_loop.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace velune::shell {
namespace {

// Counts the closures that hold it, so a test sees when the source let go of one.
struct Probe {
  std::shared_ptr<int> token = std::make_shared<int>(0);
  long holders() const { return token.use_count() - 1; }
};

struct Context {
  GMainContext* context = g_main_context_new();
  ~Context() {
    if (context) g_main_context_unref(context);
  }
  void iterate_once() { g_main_context_iteration(context, FALSE); }
};

TEST(MainLoopPost, RunsOnceOnTheLoopsThreadAndThenFreesTheClosure) {
  Context ctx;
  Probe probe;
  int runs = 0;
  std::thread::id ran_on;
  std::thread([&] {
    post(
        [&, token = probe.token] {
          ++runs;
          ran_on = std::this_thread::get_id();
        },
        G_PRIORITY_DEFAULT_IDLE, ctx.context);
  }).join();
  EXPECT_EQ(runs, 0);  // nothing runs on the posting thread
  EXPECT_EQ(probe.holders(), 1);

  ctx.iterate_once();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_EQ(probe.holders(), 0);
  EXPECT_FALSE(g_main_context_pending(ctx.context));
}

// A closure that runs the loop again from inside itself must not be dispatched a second time.
TEST(MainLoopPost, ClosureThatIteratesTheLoopAgainRunsOnlyOnce) {
  Context ctx;
  int runs = 0;
  post(
      [&] {
        ++runs;
        ctx.iterate_once();
      },
      G_PRIORITY_DEFAULT_IDLE, ctx.context);
  ctx.iterate_once();
  ctx.iterate_once();
  EXPECT_EQ(runs, 1);
}

TEST(MainLoopPost, ClosureIsFreedUnrunWhenItsSourceOrItsContextGoes) {
  Probe probe;
  int runs = 0;
  {
    Context ctx;
    const guint id =
        post([&, token = probe.token] { ++runs; }, G_PRIORITY_DEFAULT_IDLE, ctx.context);
    EXPECT_EQ(probe.holders(), 1);
    g_source_destroy(g_main_context_find_source_by_id(ctx.context, id));
    EXPECT_EQ(probe.holders(), 0);
  }
  {
    Context ctx;
    post([&, token = probe.token] { ++runs; }, G_PRIORITY_DEFAULT_IDLE, ctx.context);
    EXPECT_EQ(probe.holders(), 1);
  }  // the last reference to the context goes: its sources go with it
  EXPECT_EQ(probe.holders(), 0);
  EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace velune::shell
