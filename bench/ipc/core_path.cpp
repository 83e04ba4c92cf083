// The core's share of one bridge round trip, without WebKit: parse the request text, hand
// it to the core (the terminal's lane), encode the answer and hop back to the main loop, or take
// it at once when the lane was free, the way the window's bridge does. Sequential round
// trips and 50 in flight, on a GLib main loop.
//
//   ipc_core_path [RUNS]
//
// Prints log lines prefixed "ipc:" (the window figures come from bench/ipc/run.mjs).
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands/core.hpp"
#include "shell/bridge/bridge_protocol.hpp"
#include "shell/glib/answer_queue.hpp"

using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kRequest = R"({"cmd":"stop_velune_terminal","args":{}})";
constexpr int kSequential = 20000;
constexpr int kTotal = 50000;
constexpr int kInFlight = 50;

struct Loop {
  velune::Core& core;
  velune::shell::AnswerQueue answers;
  GMainLoop* loop;
  int started = 0;
  int answered = 0;
  int limit = 0;
  std::size_t bytes = 0;
  bool in_call = false;
  bool again = false;
};

void call(Loop& l);

// On the main loop, or inside call() when the answer came at once. The next call starts from
// the answer, as the page's next message would, without nesting calls inside answers.
void on_answer(Loop& l, const std::string& text) {
  l.bytes += text.size();
  ++l.answered;
  if (l.started < l.limit) {
    if (l.in_call)
      l.again = true;
    else
      call(l);
  }
  if (l.answered == l.limit) g_main_loop_quit(l.loop);
}

// One call as the bridge makes it: its answer comes back on the main loop, or within the
// bridge's wait when the core says it is worth waiting for.
void call(Loop& l) {
  l.in_call = true;
  do {
    l.again = false;
    ++l.started;
    auto request = velune::shell::parse_bridge_request(kRequest).value();
    const bool worth_waiting = l.core.submit(
        std::move(request.cmd), std::move(request.args), [&l](velune::CommandResult result) {
          l.answers.post([&l](const std::string& text) { on_answer(l, text); },
                         velune::shell::answer_text(result));
        });
    if (worth_waiting) l.answers.deliver_within(velune::shell::AnswerQueue::kQuickAnswer);
  } while (l.again);
  l.in_call = false;
}

double run(Loop& l, int total, int in_flight) {
  l.started = l.answered = 0;
  l.limit = total;
  const auto start = Clock::now();
  for (int i = 0; i < in_flight; ++i) call(l);
  // Answers given at once may have finished the round already.
  if (l.answered < l.limit) g_main_loop_run(l.loop);
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  velune::NullEventSink sink;
  velune::Core core(sink);
  Loop l{core, velune::shell::AnswerQueue(nullptr), g_main_loop_new(nullptr, FALSE)};
  run(l, 2000, 1);  // warm-up
  for (int i = 0; i < runs; ++i) {
    const double sequential = run(l, kSequential, 1) / kSequential;
    const double rate = kTotal / (run(l, kTotal, kInFlight) / 1e6);
    std::printf(
        "ipc: core path alone: %.1f us per sequential round trip, %.0f calls/s with %d in flight\n",
        sequential, rate, kInFlight);
  }
  g_main_loop_unref(l.loop);
  return 0;
}
