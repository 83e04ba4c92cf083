// Placeholder until the profile store lands.
#include "assistant/profile_store.hpp"

namespace velune {

ordered_json to_json(const AssistantProfile& profile) {
  ordered_json out;
  out["id"] = profile.id;
  out["name"] = profile.name;
  out["apiUrl"] = profile.api_url;
  out["model"] = profile.model;
  out["hasApiKey"] = profile.has_api_key;
  return out;
}

std::vector<AssistantProfile> get_assistant_profiles() { return {}; }

Result<AssistantProfile> save_assistant_profile(const SaveProfileInput&) {
  return make_error("助手 Profile 尚不可用");
}

}  // namespace velune
