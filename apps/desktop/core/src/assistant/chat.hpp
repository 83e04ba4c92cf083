#pragma once

#include <string>

#include "common/result.hpp"

namespace velune {

// One question to the active profile's chat-completions endpoint; the reply text.
Result<std::string> assistant_chat(const std::string& message, const std::string& mode);

}  // namespace velune
