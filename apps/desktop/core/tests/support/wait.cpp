#include "support/wait.hpp"

#include <thread>

namespace velune::testing {

namespace {

// Between two checks of a condition: the check itself is what a wait waits for, never this.
void pause_between_checks() {
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    pause_between_checks();
  }
  return true;
}

bool never_within(const std::function<bool()>& condition, std::chrono::milliseconds window) {
  const auto end = std::chrono::steady_clock::now() + window;
  do {
    if (condition()) return false;
    pause_between_checks();
  } while (std::chrono::steady_clock::now() < end);
  return !condition();
}

std::size_t steady(const std::function<std::size_t()>& count, std::chrono::milliseconds quiet,
                   std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  std::size_t value = count();
  auto since = std::chrono::steady_clock::now();
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now - since >= quiet || now > deadline) return value;
    pause_between_checks();
    if (const std::size_t next = count(); next != value) {
      value = next;
      since = std::chrono::steady_clock::now();
    }
  }
}

}  // namespace velune::testing
