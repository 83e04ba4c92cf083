#pragma once
// Waits of a few microseconds between threads, where a sleep and its wake-up would cost more
// than the wait itself.

#include <chrono>
#include <functional>

namespace velune {

// Fewer usable CPUs than this, and spinning_pays() is false.
inline constexpr unsigned kSpinMinimumCpus = 4;

// The CPUs this process may run on, which a CPU set or a container can make fewer than the
// machine has.
unsigned usable_cpus();

// Whether this process has the CPUs for a thread to wait without sleeping: callers wait by
// spin_until() only then, and sleep otherwise.
bool spinning_pays();

// Watches `ready()` without sleeping until it holds or `limit` has passed; true if it held.
bool spin_until(const std::function<bool()>& ready, std::chrono::microseconds limit);

}  // namespace velune
