#include "shell/bridge/startup_failure.hpp"

#include <cstdio>
#include <fstream>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "common/file_io.hpp"
#include "platform/process.hpp"
#include "platform/startup_failure_windows.hpp"
#include "platform/user_dirs.hpp"

namespace velune::shell {

namespace fs = std::filesystem;

namespace {

// Line feeds only, and none at the end: the message adds its own line structure.
std::string normalize_error_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') continue;
      out.push_back('\n');
    } else {
      out.push_back(text[i]);
    }
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace

FailureWording linux_failure_wording(const fs::path& log_file) {
  return {
      "If WebKitGTK is missing, install it (Debian and Ubuntu: sudo apt install "
      "libwebkit2gtk-4.1-0), then retry.",
      "Log: " + log_file.string()};
}

FailureWording windows_failure_wording() {
  return {std::string(platform::windows::kStartupFailureHint),
          std::string(platform::windows::kStartupLogLine)};
}

std::string startup_failure_message(std::string_view error_text, const FailureWording& wording) {
  return "Velune Desk failed to start.\n\n" + normalize_error_text(error_text) + "\n\n" +
         wording.hint + "\n" + wording.log_line;
}

std::string startup_failure_message(std::string_view error_text) {
#ifdef _WIN32
  return startup_failure_message(error_text, windows_failure_wording());
#else
  return startup_failure_message(error_text, linux_failure_wording(startup_log_file()));
#endif
}

fs::path startup_log_dir() {
#ifdef _WIN32
  const auto state = platform::local_app_data();
#else
  const auto state = platform::state_home();
#endif
  return (state ? *state : fs::path(".")) / "Velune Desk";
}

fs::path startup_log_file() {
  return startup_log_dir() / "startup-error.log";
}

void write_startup_log(std::string_view message) {
  const fs::path dir = startup_log_dir();
  (void)velune::create_directories(dir);
  std::ofstream out(dir / "startup-error.log", std::ios::binary | std::ios::trunc);
  if (!out) return;
  out.write(message.data(), static_cast<std::streamsize>(message.size()));
  out.put('\n');
}

std::vector<fs::path> error_dialog_candidates(const fs::path& exe_dir) {
  return {exe_dir / kErrorDialogProgram,
          exe_dir.parent_path() / "libexec" / "velune-desk" / kErrorDialogProgram};
}

std::vector<std::string> error_dialog_arguments(const fs::path& program, std::string_view message) {
  return {program.string(), std::string(message)};
}

#ifdef _WIN32
void show_startup_error(std::string_view message) {
  // Started without a console window and released at once: the box outlives us, and a machine
  // without PowerShell still gets the log and the standard-error line.
  (void)platform::launch_detached(platform::windows::powershell_arguments(message));
}
#else
void show_startup_error(std::string_view message) {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return;
  for (const fs::path& program : error_dialog_candidates(exe.parent_path())) {
    if (!fs::is_regular_file(program, ec)) continue;
    // Not waited for: the box stays up after we have exited.
    (void)platform::launch_detached(error_dialog_arguments(program, message));
    return;
  }
}
#endif

int report_startup_failure(std::string_view error_text, bool show_box) {
  const std::string message = startup_failure_message(error_text);
  write_startup_log(message);
  if (show_box) show_startup_error(message);
#ifdef _WIN32
  // The message's line feeds stay line feeds, as in the log.
  (void)_setmode(_fileno(stderr), _O_BINARY);
#endif
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  return 1;
}

}  // namespace velune::shell
