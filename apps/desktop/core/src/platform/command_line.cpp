/*
 * Builds the single command-line string Windows expects: windows_command_line joins quoted pieces
 * with single spaces, and batch_command_line wraps that result for cmd.exe.
 */
#include "platform/command_line.hpp"

namespace velune::platform {

std::string quote_windows_argument(std::string_view argument) {
  // An empty argument must take the quoted path, because bare it would vanish from the line.
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos)
    return std::string(argument);
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count as escapes only before a quote.
    const std::size_t doubled = c == '"' ? backslashes * 2 + 1 : backslashes;
    // With one backslash before a quote, 1 * 2 + 1 = 3 backslashes go out, then the quote; before
    // a letter, the one goes out unchanged.
    out.append(doubled, '\\');
    out.push_back(c);
    backslashes = 0;
  }
  // The closing quote must stay a quote, so the trailing backslashes are doubled.
  out.append(backslashes * 2, '\\');
  out.push_back('"');
  return out;
}

std::string batch_command_line(const std::vector<std::string>& argv) {
  return "cmd.exe /d /e:ON /v:OFF /s /c \"" + windows_command_line(argv) + "\"";
}

std::string windows_command_line(const std::vector<std::string>& argv) {
  // An empty argv gives an empty line.
  std::string line;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (i == 0) {
      line += '"' + argv[0] + '"';
    } else {
      line += ' ';
      line += quote_windows_argument(argv[i]);
    }
  }
  return line;
}

bool unsafe_for_batch_file(std::string_view argument) {
  return argument.find_first_of("\"%!^&|<>()\r\n") != std::string_view::npos;
}

}  // namespace velune::platform
