#pragma once

#include "common/json.hpp"
#include "common/result.hpp"

namespace velune {

// A command's answer: its JSON value, or the error text the page shows.
using CommandResult = Result<ordered_json>;

}  // namespace velune
