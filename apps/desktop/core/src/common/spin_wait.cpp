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

bool spinning_pays() {
  // A round trip with the page keeps three threads busy at once (the web process, this process's
  // main thread, the X server). With fewer CPUs to spare, a waiting thread takes the CPU one of
  // them needs: on two CPUs it made the page's calls slower, not faster.
  static const bool pays = usable_cpus() >= kSpinMinimumCpus;
  return pays;
}

bool spin_until(const std::function<bool()>& ready, std::chrono::microseconds limit) {
  if (ready()) return true;
  if (limit <= std::chrono::microseconds::zero()) return false;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  do {
    for (int i = 0; i < 32; ++i) relax();
    if (ready()) return true;
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

}  // namespace velune
