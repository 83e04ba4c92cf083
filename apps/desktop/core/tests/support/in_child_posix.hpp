#pragma once
// Runs a piece of a test in a forked child under limits the test process itself must not take
// on (a file size limit, another user), and hands back what the piece answered.

#include <functional>
#include <optional>
#include <string>

namespace velune::testing {

// Forks; in the child runs `setup` (a false answer ends it as failed), then `body`, and sends
// body's text back. Nothing when the child could not be made or ended without answering.
std::optional<std::string> run_in_child(const std::function<bool()>& setup,
                                        const std::function<std::string()>& body);

// Setups for run_in_child: writes past `bytes` fail with "File too large" (EFBIG) instead of
// raising SIGXFSZ; the child becomes the unprivileged user "nobody" (false when it cannot).
bool limit_file_size(unsigned long bytes);
bool become_nobody();

}  // namespace velune::testing
