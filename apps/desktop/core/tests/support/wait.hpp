#pragma once
// Waiting in tests for what another thread or process does. A test waits for the event itself,
// never for a time it assumes long enough; the patience is only how long a fault may take to
// show as a failure. A condition on what test support records (a loopback server's requests, a
// connection's end) is looked at again when that changes (notify_waiters()); one on another
// process or a file, which nothing here hears change, every few milliseconds.

#include <chrono>
#include <cstddef>
#include <functional>

namespace velune::testing {

// Long enough that only a fault (or a machine stopped for as long) reaches it.
inline constexpr std::chrono::milliseconds kPatience{30000};

// Wakes every wait to look at its condition again. Test support calls it whenever what it
// records for the tests changes.
void notify_waiters();

// Whether `condition` holds within `patience`, checked until it does.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds patience = kPatience);

// Whether `condition` stays false throughout `window`. For what must not happen: a slow machine
// can only hide such a fault, never make one up.
bool never_within(const std::function<bool()>& condition, std::chrono::milliseconds window);

// `count` once it has stayed the same for `quiet` (or whatever it is when `patience` has passed):
// a baseline taken while an earlier session's teardown still closes its descriptors would make
// the later, complete count look like a change.
std::size_t steady(const std::function<std::size_t()>& count, std::chrono::milliseconds quiet,
                   std::chrono::milliseconds patience = kPatience);

}  // namespace velune::testing
