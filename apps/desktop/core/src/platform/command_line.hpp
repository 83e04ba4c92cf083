#pragma once
// Windows passes a child one command-line string; the child's C runtime (and
// CommandLineToArgvW) splits it again. These build that string so that every argument arrives
// unchanged. Pure text work, UTF-8 in and out.

#include <string>
#include <string_view>
#include <vector>

namespace velune::platform {

// One argument after argv[0]: left bare when it needs nothing, otherwise between quotes, with
// the backslashes before a quote (or before the closing quote) doubled and the quote escaped.
// An empty argument is "".
std::string quote_windows_argument(std::string_view argument);

// The whole line: argv[0] always between quotes (a program path cannot hold a quote, and
// argv[0] is split without backslash escapes), then each argument quoted as above.
std::string windows_command_line(const std::vector<std::string>& argv);

// The command line that runs a batch file through cmd.exe explicitly: no AutoRun commands from
// the registry (/d), command extensions on and delayed expansion off whatever the user's
// settings say, and the batch file's own line kept as it is between the outer quotes (/s /c).
std::string batch_command_line(const std::vector<std::string>& argv);

// cmd.exe reads a batch file's line with its own rules, which no quoting makes safe for these.
bool unsafe_for_batch_file(std::string_view argument);

}  // namespace velune::platform
