#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"

namespace velune {

struct AssistantProfile {
  std::string id;
  std::string name;
  std::string api_url;
  std::string model;
  bool has_api_key = false;
};

// The record the page receives: id, name, apiUrl, model, hasApiKey in that order.
ordered_json to_json(const AssistantProfile& profile);

struct SaveProfileInput {
  std::optional<std::string> id;
  std::string name;
  std::string api_url;
  std::string model;
  std::optional<std::string> api_key;

  // Wipes the key: every copy of the record wipes its own.
  ~SaveProfileInput();
};

// The persisted store, "desk-assistant-v1.json".
struct AssistantStore {
  std::uint8_t version = 1;  // kept as read, never interpreted
  std::string active_profile_id;
  std::vector<AssistantProfile> profiles;
};

}  // namespace velune
