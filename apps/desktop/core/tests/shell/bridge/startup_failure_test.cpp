/*
 * Checks what the user is told when the program cannot start: the message text, the ways to show
 * it (a PowerShell message box or a separate dialog program) and the log file. The message, script
 * and argument tests compare returned values and launch nothing. The log tests write real files
 * inside the sandbox and steer the location through XDG_STATE_HOME and the home folder.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "shell/bridge/startup_failure.hpp"
#include "support/test_env.hpp"

namespace velune::shell {
namespace {

namespace fs = std::filesystem;
using velune::testing::read_file;

TEST(StartupFailureMessage, FramesTheErrorWithTheHintAndTheLogLine) {
  // %LOCALAPPDATA% stays unexpanded in the text.
  EXPECT_EQ(startup_failure_message("window could not be created", windows_failure_wording()),
            "Velune Desk failed to start.\n\nwindow could not be created\n\n"
            "If WebView2 is missing, install Microsoft Edge WebView2 Runtime, then retry.\n"
            "Log: %LOCALAPPDATA%\\Velune Desk\\startup-error.log");
}

TEST(StartupFailureMessage, KeepsAMultiLineErrorWithLineFeedsOnly) {
  const FailureWording wording{"hint", "log"};
  // The carriage return goes and so does the final line feed; kept, it would add a second blank
  // line before the hint.
  EXPECT_EQ(startup_failure_message("first\nsecond\r\nthird\n", wording),
            "Velune Desk failed to start.\n\nfirst\nsecond\nthird\n\nhint\nlog");
}

TEST(StartupFailureMessage, OnLinuxNamesWebKitGtkAndTheRealLogPath) {
  const FailureWording wording =
      linux_failure_wording("/home/u/.local/state/Velune Desk/startup-error.log");
  EXPECT_NE(wording.hint.find("WebKitGTK"), std::string::npos);
  EXPECT_EQ(wording.log_line, "Log: /home/u/.local/state/Velune Desk/startup-error.log");
}

TEST(PowerShellMessageBox, TakesTheMessageAsDataNeverAsScript) {
  const std::string script = powershell_message_box_script();
  // The script is constant and reads the message from an environment variable, so quotes or $ in
  // an error cannot end the string or run as code.
  EXPECT_EQ(script,
            "Add-Type -AssemblyName PresentationFramework; [System.Windows.MessageBox]::Show("
            "$env:VELUNE_DESK_STARTUP_ERROR,'Velune Desk',[System.Windows.MessageBoxButton]::OK,"
            "[System.Windows.MessageBoxImage]::Error) | Out-Null");
  // The whole script is one argument after -Command.
  const std::vector<std::string> expected{"powershell", "-NoProfile", "-WindowStyle",
                                          "Hidden",     "-Command",   script};
  EXPECT_EQ(powershell_arguments(), expected);
}

TEST(ErrorDialog, LooksBesideTheExecutableThenInLibexec) {
  const auto candidates = error_dialog_candidates("/opt/vd/bin");
  ASSERT_EQ(candidates.size(), 2u);
  EXPECT_EQ(candidates[0], fs::path("/opt/vd/bin/velune-desk-error-dialog"));
  // libexec is a sibling of the given bin folder, not a child of it.
  EXPECT_EQ(candidates[1], fs::path("/opt/vd/libexec/velune-desk/velune-desk-error-dialog"));
  // The message stays one argument, with its apostrophe and line feed unescaped.
  const std::vector<std::string> args{"/x/dialog", "it's\nbroken"};
  EXPECT_EQ(error_dialog_arguments("/x/dialog", "it's\nbroken"), args);
}

class StartupLog : public velune::testing::SandboxTest {};

TEST_F(StartupLog, IsCreatedWithItsParentsAndEndsWithOneLineFeed) {
  const fs::path state = root() / "deep" / "state";
  // The variable must be set before the write, which looks up the folder from it.
  set_env("XDG_STATE_HOME", state.string());
  write_startup_log("line one\nline two");
  const fs::path log = state / "Velune Desk" / "startup-error.log";
  EXPECT_EQ(startup_log_file(), log);
  EXPECT_EQ(read_file(log), "line one\nline two\n");
}

TEST_F(StartupLog, ReplacesTheLogOfAnEarlierFailure) {
  // The longer text goes first: if the second write did not truncate, leftover x characters would
  // follow "short".
  write_startup_log(std::string(500, 'x'));
  write_startup_log("short");
  EXPECT_EQ(read_file(root() / "xdg-state" / "Velune Desk" / "startup-error.log"), "short\n");
}

TEST_F(StartupLog, DefaultsToTheLocalStateFolderUnderHome) {
  set_env("XDG_STATE_HOME", std::nullopt);
  EXPECT_EQ(startup_log_dir(), home() / ".local" / "state" / "Velune Desk");
  // Called without a wording, the function picks its own log line, which must name the same folder
  // as startup_log_dir.
  const std::string message = startup_failure_message("boom");
  EXPECT_TRUE(message.ends_with("\nLog: " +
                                (home() / ".local/state/Velune Desk/startup-error.log").string()))
      << message;
}

TEST_F(StartupLog, IgnoresAFolderItCannotWrite) {
  const fs::path blocked = root() / "blocked";
  // A regular file in place of the folder makes creating anything below it fail.
  write_file(blocked, "a file where the state folder should be");
  set_env("XDG_STATE_HOME", blocked.string());
  // An exception here would fail the test: a log that cannot be written must not hide the startup
  // error itself.
  write_startup_log("nothing breaks");
  EXPECT_FALSE(fs::exists(blocked / "Velune Desk"));
}

}  // namespace
}  // namespace velune::shell
