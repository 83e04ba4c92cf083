#pragma once
// Reading the answer of Windows' "where" program, which lists every match on the search path,
// one per line, and exits non-zero when there is none.

#include <optional>
#include <string>
#include <string_view>

namespace velune::platform::windows {

// The first match: the output decoded as UTF-8 (invalid sequences replaced), its first line
// (a carriage return before the line feed dropped), trimmed of white space. Nothing when
// "where" failed (`exit_code` not 0) or the line is empty.
std::optional<std::string> first_where_match(int exit_code, std::string_view output);

}  // namespace velune::platform::windows
