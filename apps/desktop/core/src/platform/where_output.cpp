/*
 * Picks the first line from the output of "where", once the exit code has shown that there was a
 * match.
 */
#include "platform/where_output.hpp"

#include "common/text.hpp"

namespace velune::platform::windows {

std::optional<std::string> first_where_match(int exit_code, std::string_view output) {
  if (exit_code != 0) return std::nullopt;
  const std::string text = lossy_utf8(output);
  std::string_view line(text);
  // Without a line feed, find gives npos and the whole text is kept.
  line = line.substr(0, line.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  std::string match = trim(line);
  if (match.empty()) return std::nullopt;
  return match;
}

}  // namespace velune::platform::windows
