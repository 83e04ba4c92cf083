#include "support/wait.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace velune::testing {

namespace {

using Clock = std::chrono::steady_clock;

// A condition that nothing here hears change (another process, a file) is looked at again
// this often; one that test support records is looked at again as soon as it changes.
constexpr std::chrono::milliseconds kLookAgain{5};

struct Changes {
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t count = 0;
};

Changes& changes() {
  static Changes instance;
  return instance;
}

std::uint64_t changes_so_far() {
  Changes& all = changes();
  std::lock_guard lock(all.mutex);
  return all.count;
}

// Until a change after `seen` is told, or until the next look is due (never past `until`).
void await_change(std::uint64_t seen, Clock::time_point until) {
  Changes& all = changes();
  std::unique_lock lock(all.mutex);
  all.changed.wait_until(lock, std::min(Clock::now() + kLookAgain, until),
                         [&] { return all.count != seen; });
}

}  // namespace

void notify_waiters() {
  Changes& all = changes();
  {
    std::lock_guard lock(all.mutex);
    ++all.count;
  }
  all.changed.notify_all();
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds patience) {
  const auto deadline = Clock::now() + patience;
  for (;;) {
    // Taken before the look, so that a change told while it runs is not missed.
    const std::uint64_t seen = changes_so_far();
    if (condition()) return true;
    if (Clock::now() > deadline) return false;
    await_change(seen, deadline);
  }
}

bool never_within(const std::function<bool()>& condition, std::chrono::milliseconds window) {
  const auto end = Clock::now() + window;
  for (;;) {
    const std::uint64_t seen = changes_so_far();
    if (condition()) return false;
    if (Clock::now() >= end) return true;
    await_change(seen, end);
  }
}

std::size_t steady(const std::function<std::size_t()>& count, std::chrono::milliseconds quiet,
                   std::chrono::milliseconds patience) {
  const auto deadline = Clock::now() + patience;
  std::size_t value = count();
  auto since = Clock::now();
  for (;;) {
    const auto now = Clock::now();
    if (now - since >= quiet || now > deadline) return value;
    await_change(changes_so_far(), std::min(since + quiet, deadline));
    if (const std::size_t next = count(); next != value) {
      value = next;
      since = Clock::now();
    }
  }
}

}  // namespace velune::testing
