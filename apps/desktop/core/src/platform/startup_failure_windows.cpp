/*
 * Builds the PowerShell command line for an error box: the message is quoted, set into a one-line
 * script, and the script becomes the last argument.
 */
#include "platform/startup_failure_windows.hpp"

namespace velune::platform::windows {

std::string powershell_single_quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out.push_back(c);
    // An apostrophe alone would end the literal: "can't" becomes "can''t".
    if (c == '\'') out.push_back('\'');
  }
  return out;
}

std::string powershell_message_box_script(std::string_view message) {
  // Add-Type must come first, since it loads the assembly that defines MessageBox; Out-Null drops
  // the button that Show returns.
  return "Add-Type -AssemblyName PresentationFramework; [System.Windows.MessageBox]::Show('" +
         powershell_single_quoted(message) +
         "','Velune Desk',[System.Windows.MessageBoxButton]::OK,"
         "[System.Windows.MessageBoxImage]::Error) | Out-Null";
}

std::vector<std::string> powershell_arguments(std::string_view message) {
  return {"powershell", "-NoProfile", "-WindowStyle",
          "Hidden",     "-Command",   powershell_message_box_script(message)};
}

}  // namespace velune::platform::windows
