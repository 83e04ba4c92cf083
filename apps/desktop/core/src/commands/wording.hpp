#pragma once
// The words the user reads for what the lower layers report: Chinese, as the page is.

#include <string_view>

#include "common/wording.hpp"

namespace velune {

// Installed as the program loads (command_table.cpp), before any command can run.
std::string_view command_wording(Message message);

}  // namespace velune
