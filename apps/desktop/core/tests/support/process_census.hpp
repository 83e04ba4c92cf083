#pragma once
// Counts of what this test process holds (descriptors or handles, threads, children), for tests
// that check that repeated sessions leak nothing. Each system counts its own way
// (process_census_posix.cpp over /proc, process_census_windows.cpp over the system's snapshots).

#include <chrono>
#include <cstddef>
#include <functional>

namespace velune::testing {

// Open file descriptors (POSIX) or handles (Windows) of this process.
std::size_t open_handles();

// Threads of this process.
std::size_t threads_of_this_process();

// Processes whose parent is this one: running, or on POSIX systems zombies nobody reaped.
std::size_t children_of_this_process();

// Whether the process `pid` is still there: running, or on POSIX systems a zombie that nobody
// has reaped.
bool process_exists(long pid);

// Whether the process `pid` still runs: there, and on POSIX systems not a zombie (an orphan's
// zombie may wait long for a reaper that is not ours).
bool process_running(long pid);

// Polls `done` every 10 ms until it holds or `patience` has passed.
bool settles(const std::function<bool()>& done, std::chrono::milliseconds patience);

// `count` once it has stayed the same for `quiet` (or whatever it is when `patience` has passed):
// a baseline taken while an earlier session's teardown still closes its descriptors would make
// the later, complete count look like a change.
std::size_t steady(const std::function<std::size_t()>& count, std::chrono::milliseconds quiet,
                   std::chrono::milliseconds patience);

}  // namespace velune::testing
