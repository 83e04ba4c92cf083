#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "common/compact_json.hpp"
#include "shell/bridge/event_flow.hpp"

namespace velune::shell {
namespace {

using namespace std::chrono_literals;

TerminalOutput output(std::string data) {
  return TerminalOutput{"stdout", std::move(data), 0};
}

// Emits from another thread, as a terminal reader does.
std::future<void> emit_async(EventFlow& flow, std::string data) {
  return std::async(std::launch::async,
                    [&flow, data = std::move(data)] { flow.emit_output(output(data)); });
}

// Two seconds is only an upper bound: the wait returns as soon as the emitter is done.
bool finishes_soon(std::future<void>& done) {
  return done.wait_for(2s) == std::future_status::ready;
}
// Costs the full 100 ms whenever the emitter is blocked as expected, and shows only that it has
// not finished within that time.
bool still_waits(std::future<void>& done) {
  return done.wait_for(100ms) == std::future_status::timeout;
}

TEST(EventFlow, DropsEventsWhileNobodyListens) {
  EventFlow flow;
  auto done = emit_async(flow, "lost");
  ASSERT_TRUE(finishes_soon(done));
  EXPECT_FALSE(flow.has_pending());
  EXPECT_TRUE(flow.take_batch(1024).empty());
}

TEST(EventFlow, DeliversEachEventToEachListenerInEmissionOrder) {
  EventFlow flow;
  const auto first = flow.listen("terminal-output", 7, true);
  const auto second = flow.listen("terminal-output", 9, false);
  flow.listen("other-event", 11, false);
  emit_async(flow, "ab").get();
  emit_async(flow, "中").get();
  const auto batch = flow.take_batch(1u << 20);
  ASSERT_EQ(batch.size(), 4u);
  EXPECT_EQ(batch[0].listener, first);
  EXPECT_EQ(batch[0].handler, 7u);
  EXPECT_EQ(batch[0].size, 2u);
  EXPECT_EQ(batch[1].listener, second);
  EXPECT_EQ(batch[2].payload_json, R"({"stream":"stdout","data":"中","session":0})");
  EXPECT_EQ(batch[2].size, 3u);  // UTF-8 bytes, not characters
  // Only the acknowledging listener still holds what it was given.
  EXPECT_EQ(flow.outstanding_units(), 5u);
}

TEST(EventFlow, TakesBatchesOfBoundedSizeButAlwaysAtLeastOneEvent) {
  EventFlow flow;
  flow.listen("terminal-output", 1, false);
  for (const char* data : {"aaaa", "bbbb", "cccc"}) emit_async(flow, data).get();
  const auto first = flow.take_batch(1);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].size, 4u);
  const auto rest = flow.take_batch(8);
  ASSERT_EQ(rest.size(), 1u);  // joined
  EXPECT_EQ(rest[0].size, 8u);
  EXPECT_EQ(json::parse(rest[0].payload_json)["data"], "bbbbcccc");
  EXPECT_FALSE(flow.has_pending());
}

// Output that follows output of the same session and stream, for the same listener, joins it up
// to the limit; anything else between them, another stream or session, a system notice or a
// second listener keeps them apart, and the order is the order of emission.
TEST(EventFlow, JoinsConsecutiveOutputOfOneStreamUpToTheLimit) {
  struct Case {
    const char* name;
    std::vector<TerminalOutput> emitted;
    bool other_event_between = false;
    std::vector<std::string> envelopes;  // the data of each envelope delivered
  };
  const std::string big(EventFlow::kJoinLimit - 2, 'x');
  const std::vector<Case> cases{
      {"same stream",
       {{"stdout", "ab", 1}, {"stdout", "中", 1}, {"stdout", "c", 1}},
       false,
       {"ab中c"}},
      {"another stream",
       {{"stdout", "a", 1}, {"stderr", "b", 1}, {"stderr", "c", 1}},
       false,
       {"a", "bc"}},
      {"another session", {{"stdout", "a", 1}, {"stdout", "b", 2}}, false, {"a", "b"}},
      {"system notices",
       {{"stdout", "a", 1}, {"system", "end", 1}, {"system", "end", 1}},
       false,
       {"a", "end", "end"}},
      {"an event between", {{"stdout", "a", 1}, {"stdout", "b", 1}}, true, {"a", "b"}},
      {"the limit",
       {{"stdout", big, 1}, {"stdout", "yz", 1}, {"stdout", "!", 1}},
       false,
       {big + "yz", "!"}},
  };
  for (const Case& c : cases) {
    EventFlow flow;
    flow.listen("terminal-output", 1, true);
    flow.listen("desk-update", 2, false);
    for (const TerminalOutput& record : c.emitted) {
      flow.emit_output(record);
      if (c.other_event_between && &record == &c.emitted.front()) {
        flow.emit("desk-update", ordered_json{{"n", 1}});
      }
    }
    std::vector<std::string> data;
    std::size_t units = 0;
    for (const Envelope& envelope : flow.take_batch(1u << 30)) {
      if (envelope.event != "terminal-output") continue;
      const json payload = json::parse(envelope.payload_json);
      data.push_back(payload["data"]);
      EXPECT_EQ(envelope.size, data.back().size()) << c.name;
      units += envelope.size;
    }
    EXPECT_EQ(data, c.envelopes) << c.name;
    EXPECT_EQ(flow.outstanding_units(), units) << c.name;
  }
}

TEST(EventFlow, GivesEachListenerItsOwnCopyOfJoinedOutput) {
  EventFlow flow;
  flow.listen("terminal-output", 1, false);
  flow.listen("terminal-output", 2, false);
  flow.emit_output(TerminalOutput{"stdout", "a", 1});
  flow.emit_output(TerminalOutput{"stdout", "b", 1});
  std::vector<std::string> data;
  for (const Envelope& envelope : flow.take_batch(100)) {
    data.push_back(json::parse(envelope.payload_json)["data"]);
  }
  EXPECT_EQ(data, (std::vector<std::string>{"a", "a", "b", "b"}));
}

TEST(EventFlow, MakesTheEmitterWaitAboveTheWatermarkUntilThePageAcknowledges) {
  EventFlow flow({}, 10);
  const auto id = flow.listen("terminal-output", 1, true);
  emit_async(flow, std::string(12, 'x')).get();  // a single event may pass the mark
  flow.take_batch(100);
  // The flow holds 12 units against a mark of 10. A waiting event is neither queued nor counted:
  // if "next" were, the acknowledgement of 4 below would leave 12 - 4 + 4 = 12 and the emitter
  // would stay blocked.
  auto blocked = emit_async(flow, "next");
  EXPECT_TRUE(still_waits(blocked));
  flow.ack(id, 4);  // 8 left: under the mark
  EXPECT_TRUE(finishes_soon(blocked));
  flow.ack(id, 1000);                       // more than held is clamped
  // The large acknowledgement clears the 8 units that were delivered and still held. It does not
  // touch the 4 of "next", which no batch has taken yet.
  EXPECT_EQ(flow.outstanding_units(), 4u);  // "next" is queued
}

TEST(EventFlow, CountsQueuedEventsSoASlowMainLoopAlsoHoldsTheEmitter) {
  EventFlow flow({}, 10);
  flow.listen("terminal-output", 1, false);
  emit_async(flow, std::string(10, 'x')).get();
  auto blocked = emit_async(flow, "y");
  // Exactly 10 queued units against a mark of 10 already make the next emitter wait: reaching the
  // mark is enough.
  EXPECT_TRUE(still_waits(blocked));
  flow.take_batch(100);  // delivery acknowledges for this listener
  EXPECT_TRUE(finishes_soon(blocked));
}

TEST(EventFlow, ReleasesAWaitingEmitterWhenThePageGoesAway) {
  struct Case {
    const char* what;
    std::function<void(EventFlow&, std::uint64_t)> release;
  };
  const Case cases[] = {
      {"unlisten", [](EventFlow& f, std::uint64_t id) { f.unlisten("terminal-output", id); }},
      {"reload", [](EventFlow& f, std::uint64_t) { f.reset(); }},
      {"quit", [](EventFlow& f, std::uint64_t) { f.close(); }},
  };
  // Each round delivers 20 units that are never acknowledged, so only the release under test can
  // let the emitter go on. Once awake it finds no listener and drops "z", which is why nothing is
  // pending afterwards.
  for (const Case& c : cases) {
    EventFlow flow({}, 10);
    const auto id = flow.listen("terminal-output", 1, true);
    emit_async(flow, std::string(20, 'x')).get();
    flow.take_batch(100);
    auto blocked = emit_async(flow, "z");
    ASSERT_TRUE(still_waits(blocked)) << c.what;
    c.release(flow, id);
    EXPECT_TRUE(finishes_soon(blocked)) << c.what;
    EXPECT_EQ(flow.outstanding_units(), 0u) << c.what;
    EXPECT_FALSE(flow.has_pending()) << c.what;  // nobody is left to receive it
  }
}

TEST(EventFlow, UnlistenNeedsTheMatchingEventAndLeavesOtherListenersHolding) {
  EventFlow flow;
  const auto a = flow.listen("terminal-output", 1, true);
  const auto b = flow.listen("terminal-output", 2, true);
  emit_async(flow, "abc").get();
  flow.take_batch(100);
  // The id alone is not enough: with the wrong event name the listener stays. Removing it a second
  // time reports false.
  EXPECT_FALSE(flow.unlisten("other-event", a));
  EXPECT_TRUE(flow.unlisten("terminal-output", a));
  EXPECT_FALSE(flow.unlisten("terminal-output", a));
  // Both listeners held 3 units for "abc"; those of the removed one went with it.
  EXPECT_EQ(flow.outstanding_units(), 3u);
  flow.ack(b, 3);
  EXPECT_EQ(flow.outstanding_units(), 0u);
}

TEST(EventFlow, NeverMakesTheDeliveringThreadWait) {
  EventFlow flow({}, 1);
  flow.listen("terminal-output", 1, true);
  flow.emit_output(output("abc"));
  flow.emit_output(output("def"));  // would wait on any other thread
  const auto batch = flow.take_batch(100);
  ASSERT_EQ(batch.size(), 1u);
  EXPECT_EQ(batch[0].size, 6u);
}

TEST(EventFlow, WakesTheDelivererOnceUntilItTakesABatch) {
  std::atomic<int> wakes = 0;
  EventFlow flow([&] { ++wakes; });
  flow.listen("terminal-output", 1, false);
  emit_async(flow, "a").get();
  emit_async(flow, "b").get();
  // The wake for "a" is still unanswered when "b" arrives, so "b" adds none.
  EXPECT_EQ(wakes, 1);
  // A limit of 1 takes "a" and leaves "b" queued, yet "c" wakes again: taking a batch rearms the
  // wake even when the queue does not become empty.
  flow.take_batch(1);
  emit_async(flow, "c").get();
  EXPECT_EQ(wakes, 2);
}

// A wake whose events were dropped by an unlisten before the deliverer took them finds
// nothing; the next listener's events must wake it again.
TEST(EventFlow, WakesAgainAfterAnUnlistenDroppedWhatTheLastWakeWasFor) {
  std::atomic<int> wakes = 0;
  EventFlow flow([&] { ++wakes; });
  const auto first = flow.listen("terminal-output", 1, true);
  emit_async(flow, "a").get();
  ASSERT_TRUE(flow.unlisten("terminal-output", first));
  EXPECT_FALSE(flow.has_pending());
  flow.listen("terminal-output", 2, true);
  emit_async(flow, "b").get();
  // One wake for each event although no batch was ever taken: dropping the last queued event has
  // to rearm the wake too.
  EXPECT_EQ(wakes, 2);
}

// Only the terminal's output is charged, by the bytes of its text; other events pass unpaced.
TEST(EventFlow, ChargesTheTerminalsTextAndNothingElse) {
  EventFlow flow;
  flow.listen("terminal-output", 1, true);
  flow.listen("assistant-chunk", 2, true);
  flow.emit_output(TerminalOutput{"system", "", 3});
  flow.emit_output(TerminalOutput{"stderr", "é", 3});
  flow.emit("assistant-chunk", ordered_json{{"data", "abc"}});
  const auto batch = flow.take_batch(1u << 20);
  ASSERT_EQ(batch.size(), 3u);
  EXPECT_EQ(batch[0].size, 0u);
  EXPECT_EQ(batch[1].size, 2u);
  EXPECT_EQ(batch[2].size, 0u);
  EXPECT_EQ(batch[2].payload_json, R"({"data":"abc"})");
  EXPECT_EQ(flow.outstanding_units(), 2u);
}

// The flow writes the record itself; the page must get what the JSON writer would make of it.
TEST(EventFlow, WritesTheOutputRecordAsTheJsonWriterDoes) {
  for (const std::string& data :
       {std::string(), std::string("plain"), std::string("\"]);alert(1);//\u2028</script>\\"),
        std::string("\x1b[31m\r\n\t\x01\x7f"), std::string("中文 é"), std::string("a\0b", 3),
        std::string("bad \xff\xfe bytes")}) {
    for (const TerminalOutput& record : {TerminalOutput{"stdout", data, 0},
                                         TerminalOutput{"system", data, 18446744073709551615u}}) {
      EXPECT_EQ(output_json(record), compact_json(to_json(record))) << data;
    }
  }
}

// Whatever the payload holds, the batch is one JSON document of envelopes: data, never code.
TEST(DeliveryBatch, CarriesHostilePayloadsAsJsonData) {
  const std::string hostile = "\"]);alert(1);//\u2028</script>\\\x1b[31m";
  const ordered_json payload{{"stream", "stdout"}, {"data", hostile}};
  const std::vector<Envelope> batch{{"terminal-output", 3, 4, compact_json(payload), 9},
                                    {"desk-update", 5, 6, compact_json(ordered_json{}), 0}};
  const json parsed = json::parse(delivery_batch(batch));
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed[0]["event"], "terminal-output");
  EXPECT_EQ(parsed[0]["listener"], 3);
  EXPECT_EQ(parsed[0]["handler"], 4);
  EXPECT_EQ(parsed[0]["size"], 9);
  EXPECT_EQ(parsed[0]["payload"]["data"], hostile);
  EXPECT_EQ(parsed[1]["event"], "desk-update");
  EXPECT_TRUE(parsed[1]["payload"].is_null());
}

// Characters beyond ASCII travel as escapes, so the engine holds the batch as one byte per
// character; the page parses the same text.
TEST(DeliveryBatch, WritesEveryCharacterBeyondAsciiAsAnEscape) {
  for (const std::string& data :
       {std::string("中文 é"), std::string("\xf0\x9f\x98\x80 emoji"),
        std::string("\xe2\x80\xa8 line separator"), std::string("\x1b[31mred\x1b[0m plain"),
        std::string("\xef\xbf\xbd")}) {
    const ordered_json payload{{"stream", "stdout"}, {"data", data}, {"session", 1}};
    const std::string text =
        delivery_batch({{"terminal-output", 1, 2, compact_json(payload), data.size()}});
    EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) {
      return static_cast<unsigned char>(c) < 0x80;
    })) << text;
    EXPECT_EQ(json::parse(text)[0]["payload"]["data"], data) << text;
  }
}

}  // namespace
}  // namespace velune::shell
