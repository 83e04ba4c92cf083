#pragma once
// Waits of a few microseconds between threads, where a sleep and its wake-up would cost more
// than the wait itself.

#include <chrono>
#include <functional>

namespace velune {

// Watches `ready()` without sleeping until it holds or `limit` has passed; true if it held.
// On a single CPU it only looks once: watching there keeps the awaited thread from running.
bool spin_until(const std::function<bool()>& ready, std::chrono::microseconds limit);

}  // namespace velune
