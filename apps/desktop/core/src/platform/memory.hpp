#pragma once

namespace velune::platform {

// Hands back to the system what the C allocator keeps free, in every thread's arena: after a
// burst of large short-lived buffers (a terminal flood read on several threads) the arenas keep
// megabytes the process no longer uses. Takes milliseconds; nothing depends on it.
void release_free_memory();

}  // namespace velune::platform
