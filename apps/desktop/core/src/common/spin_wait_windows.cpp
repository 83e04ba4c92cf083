/*
 * Counts the set bits of the process's affinity mask, so 0xF gives 4.
 */
#include <windows.h>

#include <thread>

#include "common/spin_wait.hpp"

namespace velune {

unsigned usable_cpus() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  // The mask is 0 when the process's threads span several processor groups.
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
    return static_cast<unsigned>(__builtin_popcountll(process));
  return std::thread::hardware_concurrency();
}

}  // namespace velune
