#pragma once
// What a failed start tells a Windows user: the closing lines of the message and the PowerShell
// message box. Pure text, so it is tested on every system.

#include <string>
#include <string_view>
#include <vector>

namespace velune::platform::windows {

// The line that names the remedy a Windows user has: the missing web view runtime.
inline constexpr std::string_view kStartupFailureHint =
    "If WebView2 is missing, install Microsoft Edge WebView2 Runtime, then retry.";
// Where the log is, as the user can type it: %LOCALAPPDATA% is written, not expanded.
inline constexpr std::string_view kStartupLogLine =
    "Log: %LOCALAPPDATA%\\Velune Desk\\startup-error.log";

// Keeps the box's process from opening a console window (CREATE_NO_WINDOW).
inline constexpr unsigned long kCreateNoWindow = 0x08000000;

// `text` inside a PowerShell single-quoted string: each apostrophe doubled, nothing else.
std::string powershell_single_quoted(std::string_view text);

// The script that shows `message` in a box captioned "Velune Desk" with OK and the error icon.
std::string powershell_message_box_script(std::string_view message);

// "powershell" and its five arguments, the script last, each a separate argument.
std::vector<std::string> powershell_arguments(std::string_view message);

}  // namespace velune::platform::windows
