#include "shell/glib/answer_queue.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/wait.hpp"

namespace velune::shell {
namespace {

// A private main context, so nothing else runs between the iterations a test makes.
struct Context {
  // Each test declares its queue after this struct, so the queue is destroyed first, while the
  // context still exists.
  GMainContext* context = g_main_context_new();
  ~Context() { g_main_context_unref(context); }
  // FALSE means do not block: with nothing ready the call returns at once, so a missing delivery
  // fails a check instead of hanging the test.
  void iterate_once() { g_main_context_iteration(context, FALSE); }
};

TEST(AnswerQueue, DeliversABurstFromOtherThreadsInOneMainLoopIterationInPostingOrder) {
  Context ctx;
  AnswerQueue queue(ctx.context);
  std::vector<std::string> delivered;
  std::vector<std::thread::id> on;
  std::thread([&] {
    for (const char* text : {"one", "two", "three"}) {
      // The callback writes to the test's locals without a lock. That is sound because it runs on
      // the test thread, and only after the posting thread has been joined.
      queue.post(
          [&](const std::string& answer) {
            delivered.push_back(answer);
            on.push_back(std::this_thread::get_id());
          },
          text);
    }
  }).join();
  EXPECT_TRUE(delivered.empty());  // nothing runs on the posting thread

  ctx.iterate_once();
  EXPECT_EQ(delivered, (std::vector<std::string>{"one", "two", "three"}));
  for (const auto& id : on) EXPECT_EQ(id, std::this_thread::get_id());
  // One iteration used up all three answers; a separate dispatch left over for one of them would
  // still be pending here.
  EXPECT_FALSE(g_main_context_pending(ctx.context));
}

TEST(AnswerQueue, AnswerPostedWhileDeliveringIsDeliveredOnTheNextIteration) {
  Context ctx;
  AnswerQueue queue(ctx.context);
  std::vector<std::string> delivered;
  queue.post(
      [&](const std::string& answer) {
        delivered.push_back(answer);
        // Delivering this one within the same iteration would let callbacks that keep posting hold
        // up everything else on the loop.
        queue.post([&](const std::string& next) { delivered.push_back(next); }, "second");
      },
      "first");

  ctx.iterate_once();
  EXPECT_EQ(delivered, std::vector<std::string>{"first"});
  ctx.iterate_once();
  EXPECT_EQ(delivered, (std::vector<std::string>{"first", "second"}));
}

// Handing an answer to WebKit can run the main loop again from inside a delivery.
TEST(AnswerQueue, DeliveryThatRunsTheMainLoopAgainLosesAndRepeatsNothing) {
  Context ctx;
  AnswerQueue queue(ctx.context);
  std::vector<std::string> delivered;
  const auto record = [&](const std::string& answer) { delivered.push_back(answer); };
  queue.post(
      [&](const std::string& answer) {
        delivered.push_back(answer);
        queue.post(record, "nested");
        // The inner iteration delivers "nested" while "after outer" still waits in the batch
        // already being delivered. That is why the expected order differs from the posting order.
        ctx.iterate_once();
      },
      "outer");
  queue.post(record, "after outer");

  ctx.iterate_once();
  queue.post(record, "last");  // finds the queue empty: nothing delivered comes round again
  ctx.iterate_once();
  EXPECT_EQ(delivered, (std::vector<std::string>{"outer", "nested", "after outer", "last"}));
}

// The bridge hands a quick answer back in the pass that sent its call; the drain already
// scheduled for it must then find nothing to deliver a second time.
TEST(AnswerQueue, DeliverWithinHandsOverAnAnswerFromAnotherThreadOnceAndInOrder) {
  Context ctx;
  AnswerQueue queue(ctx.context);
  std::vector<std::string> delivered;
  const auto record = [&](const std::string& answer) { delivered.push_back(answer); };
  queue.post(record, "queued before");
  std::thread poster([&] { queue.post(record, "from the command thread"); });
  // Long enough for any machine: the wait ends as soon as something is queued.
  EXPECT_TRUE(queue.deliver_within(std::chrono::seconds(10)));
  poster.join();
  if (delivered.size() == 1) {  // the first wait found the earlier answer alone
    EXPECT_TRUE(queue.deliver_within(std::chrono::seconds(10)));
  }
  EXPECT_EQ(delivered, (std::vector<std::string>{"queued before", "from the command thread"}));

  while (g_main_context_pending(ctx.context)) ctx.iterate_once();
  EXPECT_EQ(delivered.size(), 2u);
  queue.post(record, "later");  // a new answer still reaches the main loop
  ctx.iterate_once();
  EXPECT_EQ(delivered.back(), "later");
}

TEST(AnswerQueue, AnAnswerTakenByTheWaitingMainThreadWakesNoMainLoop) {
  Context ctx;
  AnswerQueue queue(ctx.context);
  std::vector<std::string> delivered;
  std::thread poster([&] {
    const bool began = velune::testing::eventually([&] { return queue.waiting(); });
    EXPECT_TRUE(began) << "the main thread never began to wait";
    if (began) queue.post([&](const std::string& answer) { delivered.push_back(answer); }, "quick");
  });
  EXPECT_TRUE(queue.deliver_within(std::chrono::seconds(10)));
  poster.join();
  EXPECT_EQ(delivered, std::vector<std::string>{"quick"});
  EXPECT_FALSE(g_main_context_pending(ctx.context));
}

TEST(AnswerQueue, DeliverWithinGivesUpWhenNoAnswerComesAndTheMainLoopStillDelivers) {
  Context ctx;
  AnswerQueue queue(ctx.context);
  std::vector<std::string> delivered;
  EXPECT_FALSE(queue.deliver_within(std::chrono::microseconds(200)));
  EXPECT_FALSE(g_main_context_pending(ctx.context));
  queue.post([&](const std::string& answer) { delivered.push_back(answer); }, "slow");
  ctx.iterate_once();
  EXPECT_EQ(delivered, std::vector<std::string>{"slow"});
}

TEST(AnswerQueue, DestroyedWithAnswersQueuedDropsThemAndLeavesNoSourceBehind) {
  Context ctx;
  int delivered = 0;
  {
    AnswerQueue queue(ctx.context);
    // The destructor has to remove its source from the context; a source left behind would be
    // dispatched below for a queue that no longer exists.
    queue.post([&](const std::string&) { ++delivered; }, "never");
  }
  EXPECT_FALSE(g_main_context_pending(ctx.context));
  ctx.iterate_once();
  EXPECT_EQ(delivered, 0);
}

}  // namespace
}  // namespace velune::shell
