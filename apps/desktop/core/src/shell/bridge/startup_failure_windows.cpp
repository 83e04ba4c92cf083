#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "common/text_windows.hpp"
#include "platform/process.hpp"
#include "shell/bridge/startup_failure.hpp"

namespace velune::shell {

FailureWording failure_wording() {
  return windows_failure_wording();
}

void show_startup_error(std::string_view message) {
  // Started without a console window and released at once: the box outlives us, and a machine
  // without PowerShell still gets the log and the standard-error line. The message reaches the
  // box's script as a variable of the environment it inherits, never as script text.
  const std::wstring name = utf8_to_wide(kStartupErrorVariable);
  if (!SetEnvironmentVariableW(name.c_str(), utf8_to_wide(message).c_str())) return;
  (void)platform::launch_detached(powershell_arguments());
}

void print_startup_failure(std::string_view message) {
  // The message's line feeds stay line feeds, as in the log.
  (void)_setmode(_fileno(stderr), _O_BINARY);
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
}

}  // namespace velune::shell
