#include "common/spin_wait.hpp"

#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace velune {

namespace {

// Tells the CPU this is a wait loop: less power, and the sibling hardware thread runs on.
void relax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace

bool spin_until(const std::function<bool()>& ready, std::chrono::microseconds limit) {
  static const bool several_cpus = std::thread::hardware_concurrency() > 1;
  if (ready()) return true;
  if (!several_cpus || limit <= std::chrono::microseconds::zero()) return false;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  do {
    for (int i = 0; i < 32; ++i) relax();
    if (ready()) return true;
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

}  // namespace velune
