/*
 * Reports a start-up failure on Linux through a detached dialog program, searched for from the
 * running executable's directory, and a line on standard error.
 */
#include <cstdio>
#include <system_error>

#include "platform/process.hpp"
#include "shell/bridge/startup_failure.hpp"

namespace velune::shell {

namespace fs = std::filesystem;

FailureWording failure_wording() {
  return linux_failure_wording(startup_log_file());
}

void show_startup_error(std::string_view message) {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return;
  for (const fs::path& program : error_dialog_candidates(exe.parent_path())) {
    // A failed check sets ec and yields false, moving on to the next candidate instead of
    // throwing.
    if (!fs::is_regular_file(program, ec)) continue;
    // Not waited for: the box stays up after we have exited.
    (void)platform::launch_detached(error_dialog_arguments(program, message));
    return;
  }
}

void print_startup_failure(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
}

}  // namespace velune::shell
