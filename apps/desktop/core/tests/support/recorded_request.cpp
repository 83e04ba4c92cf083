/*
 * Looks up parts of a recorded request; header() does no case folding, so callers pass lower-case
 * names.
 */
#include "support/recorded_request.hpp"

#include <iterator>

namespace velune::testing {

std::string RecordedRequest::header(const std::string& lower_name) const {
  const auto [first, last] = headers.equal_range(lower_name);
  if (first == last) return "<absent>";
  if (std::next(first) != last) return "<repeated>";
  return first->second;
}

std::string RecordedRequest::path() const {
  // Without a query, find gives npos and substr returns the whole target.
  return target.substr(0, target.find('?'));
}

std::string lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace velune::testing
