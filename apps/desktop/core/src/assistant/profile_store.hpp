#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "assistant/profile_types.hpp"
#include "common/result.hpp"

namespace velune {

// desk_data_dir/"desk-assistant-v1.json".
std::filesystem::path assistant_store_file();

// The stored profiles, or the default store when none can be read. Never fails, never writes.
AssistantStore load_assistant_store();

// The store a document describes; nothing when a required member is missing or mistyped.
std::optional<AssistantStore> store_from_json(const json& document);
json store_to_json(const AssistantStore& store);

// A random UUID, version 4, in lower-case canonical form.
std::string new_profile_id();

// The stored profiles in stored order, `hasApiKey` from the key files.
std::vector<AssistantProfile> get_assistant_profiles();

// Saves one profile (and its new key), makes it the active one and answers it.
Result<AssistantProfile> save_assistant_profile(const SaveProfileInput& input);

struct ActiveProfileWithKey {
  enum class Outcome { found, no_active_profile, no_key };
  Outcome outcome = Outcome::no_active_profile;
  AssistantProfile profile;
  std::string api_key;
};

// The active profile and its key, for the chat.
ActiveProfileWithKey active_profile_with_key();

}  // namespace velune
