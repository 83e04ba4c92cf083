#pragma once
// What a failed start tells the user: the message, the log file, the error box.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velune::shell {

// The two platform-specific lines that close the message.
struct FailureWording {
  std::string hint;
  std::string log_line;
};

// This build's wording: how to get WebKitGTK, and the log's real path.
FailureWording linux_failure_wording(const std::filesystem::path& log_file);
// The Windows wording: how to get WebView2, and the log's path as the user can type it.
FailureWording windows_failure_wording();
// The wording of the system this build is for (startup_failure_<system>.cpp).
FailureWording failure_wording();

// "Velune Desk failed to start.", an empty line, the error, an empty line, the hint, the log
// line; joined with line feeds, no carriage return, no final line feed.
std::string startup_failure_message(std::string_view error_text, const FailureWording& wording);
// With this build's wording.
std::string startup_failure_message(std::string_view error_text);

// $XDG_STATE_HOME/Velune Desk (default ~/.local/state); on Windows the local application-data
// folder joined with "Velune Desk". "./Velune Desk" when there is no such folder.
std::filesystem::path startup_log_dir();
std::filesystem::path startup_log_file();

// Creates the directory and replaces "startup-error.log" with the message and one line feed;
// every failure is ignored.
void write_startup_log(std::string_view message);

// The helper that shows the error box in its own process, so we never wait on the user.
inline constexpr const char* kErrorDialogProgram = "velune-desk-error-dialog";
std::vector<std::filesystem::path> error_dialog_candidates(const std::filesystem::path& exe_dir);
std::vector<std::string> error_dialog_arguments(const std::filesystem::path& program,
                                                std::string_view message);

// The variable that hands the message to the PowerShell box's script. The message is data
// there, never part of the script: PowerShell ends a single-quoted string at U+2018 to U+201B
// as well as at the ASCII apostrophe, so a message quoted into the script ("Bob’s files")
// could end the string early and run the rest as commands.
inline constexpr std::string_view kStartupErrorVariable = "VELUNE_DESK_STARTUP_ERROR";
// The script that shows the variable's text in a box captioned "Velune Desk" with OK and the
// error icon.
std::string powershell_message_box_script();
// "powershell" and its five arguments, the script last, each a separate argument.
std::vector<std::string> powershell_arguments();

// Starts the error box next to this executable and returns at once; failures are ignored.
// Call it only when GTK could open the display. On Windows the box is PowerShell's, started
// without a console window through powershell_arguments, the message in kStartupErrorVariable
// of its environment.
void show_startup_error(std::string_view message);

// Writes the message and one line feed to standard error, its line feeds kept as they are.
void print_startup_failure(std::string_view message);

// The whole report of a failed start: the message logged, shown when `show_box`, and written
// with a line feed to standard error. Answers the exit code that must follow: 1.
int report_startup_failure(std::string_view error_text, bool show_box);

}  // namespace velune::shell
