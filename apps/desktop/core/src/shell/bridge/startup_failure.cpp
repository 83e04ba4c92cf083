/*
 * Builds the text shown when the program cannot start and sends it to a log file, an optional box
 * and standard error. report_startup_failure composes the message once and hands the same text to
 * each outlet. The rest supplies the parts: platform wording, log location, helper paths and the
 * PowerShell command line. A log file that cannot be opened is passed over, so the other outlets
 * still get their turn.
 */
#include "shell/bridge/startup_failure.hpp"

#include <fstream>
#include <system_error>

#include "common/file_io.hpp"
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
      // The CR of a CRLF is skipped and its LF copied on the next turn; a lone CR becomes an LF.
      // So "a\r\nb\rc\n" ends as "a\nb\nc".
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
  // The log as the user can type it: %LOCALAPPDATA% is written, not expanded.
  return {"If WebView2 is missing, install Microsoft Edge WebView2 Runtime, then retry.",
          "Log: %LOCALAPPDATA%\\Velune Desk\\startup-error.log"};
}

std::string startup_failure_message(std::string_view error_text, const FailureWording& wording) {
  return "Velune Desk failed to start.\n\n" + normalize_error_text(error_text) + "\n\n" +
         wording.hint + "\n" + wording.log_line;
}

std::string startup_failure_message(std::string_view error_text) {
  return startup_failure_message(error_text, failure_wording());
}

fs::path startup_log_dir() {
  const auto state = platform::state_home();
  return (state ? *state : fs::path(".")) / "Velune Desk";
}

fs::path startup_log_file() {
  return startup_log_dir() / "startup-error.log";
}

void write_startup_log(std::string_view message) {
  const fs::path dir = startup_log_dir();
  (void)velune::create_directories(dir);
  // Binary mode keeps line feeds from becoming CRLF on Windows; trunc leaves just the latest
  // failure in the file.
  std::ofstream out(dir / "startup-error.log", std::ios::binary | std::ios::trunc);
  if (!out) return;
  out.write(message.data(), static_cast<std::streamsize>(message.size()));
  out.put('\n');
}

std::vector<fs::path> error_dialog_candidates(const fs::path& exe_dir) {
  // For an exe_dir of /usr/bin the second candidate lies in /usr/libexec/velune-desk.
  return {exe_dir / kErrorDialogProgram,
          exe_dir.parent_path() / "libexec" / "velune-desk" / kErrorDialogProgram};
}

std::vector<std::string> error_dialog_arguments(const fs::path& program, std::string_view message) {
  // The program's own path comes first, the usual place of argv[0]; the message follows as one
  // argument, spaces and line feeds included.
  return {program.string(), std::string(message)};
}

std::string powershell_message_box_script() {
  // The assembly is loaded first because it holds MessageBox; Out-Null discards the button that
  // Show returns.
  return "Add-Type -AssemblyName PresentationFramework; [System.Windows.MessageBox]::Show("
         "$env:" +
         std::string(kStartupErrorVariable) +
         ",'Velune Desk',[System.Windows.MessageBoxButton]::OK,"
         "[System.Windows.MessageBoxImage]::Error) | Out-Null";
}

std::vector<std::string> powershell_arguments() {
  return {"powershell", "-NoProfile", "-WindowStyle",
          "Hidden",     "-Command",   powershell_message_box_script()};
}

int report_startup_failure(std::string_view error_text, bool show_box) {
  const std::string message = startup_failure_message(error_text);
  // Logged before the box and standard error, so the record does not depend on either.
  write_startup_log(message);
  if (show_box) show_startup_error(message);
  print_startup_failure(message);
  return 1;
}

}  // namespace velune::shell
