#pragma once

namespace velune {

// Assembles the application, opens its window and runs the event loop; never returns.
[[noreturn]] void run_app();

}  // namespace velune
