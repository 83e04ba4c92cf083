#pragma once

#include <vector>

#include "assistant/profile_types.hpp"
#include "common/result.hpp"

namespace velune {

std::vector<AssistantProfile> get_assistant_profiles();
Result<AssistantProfile> save_assistant_profile(const SaveProfileInput& input);

}  // namespace velune
