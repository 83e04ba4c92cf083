#pragma once

#include <optional>
#include <string>

namespace velune {

// Value of an environment variable when it is set and valid UTF-8.
std::optional<std::string> env_text(const char* name);

}  // namespace velune
