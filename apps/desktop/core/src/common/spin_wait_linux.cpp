/*
 * Counts the CPUs in the affinity mask, or asks the standard library when the mask cannot be read.
 */
#include <sched.h>

#include <thread>

#include "common/spin_wait.hpp"

namespace velune {

unsigned usable_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
  return std::thread::hardware_concurrency();
}

}  // namespace velune
