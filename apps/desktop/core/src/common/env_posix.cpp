/*
 * Reads an environment variable, giving nothing for a value that is not valid UTF-8.
 */
#include <cstdlib>

#include "common/env.hpp"
#include "common/text.hpp"

namespace velune {

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace velune
