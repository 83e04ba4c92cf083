#pragma once
// Counts of what this test process holds (descriptors or handles, threads, children), for tests
// that check that repeated sessions leak nothing. Each system counts its own way
// (process_census_posix.cpp over /proc, process_census_windows.cpp over the system's snapshots).

#include <cstddef>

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

}  // namespace velune::testing
