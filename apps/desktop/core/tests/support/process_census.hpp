#pragma once
// Counts of what this test process holds (descriptors, threads, children), for tests that
// check that repeated sessions leak nothing.

#include <chrono>
#include <cstddef>
#include <functional>

namespace velune::testing {

// Entries of a /proc directory such as "/proc/self/fd" or "/proc/self/task".
std::size_t entries_in(const char* dir);

// Processes whose parent is this one, zombies included.
std::size_t children_of_this_process();

// Polls `done` every 10 ms until it holds or `patience` has passed.
bool settles(const std::function<bool()>& done, std::chrono::milliseconds patience);

}  // namespace velune::testing
