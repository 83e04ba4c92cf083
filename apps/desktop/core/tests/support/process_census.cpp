/*
 * Polling helpers for counts and conditions that settle only after some delay. Both measure
 * against the steady clock, so a change of the system time cannot stretch or cut a wait.
 */
#include "support/process_census.hpp"

#include <thread>

namespace velune::testing {

bool settles(const std::function<bool()>& done, std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!done()) {
    // Checked after the condition, so it is tested at least once even with no patience at all.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::size_t steady(const std::function<std::size_t()>& count, std::chrono::milliseconds quiet,
                   std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  std::size_t value = count();
  auto since = std::chrono::steady_clock::now();
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    // With a quiet time of 50 ms, a change seen at 40 ms restarts the period, so the value is
    // returned at about 90 ms at the earliest, unless patience runs out first.
    if (now - since >= quiet || now > deadline) return value;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (const std::size_t next = count(); next != value) {
      value = next;
      since = std::chrono::steady_clock::now();
    }
  }
}

}  // namespace velune::testing
