#pragma once

#include <optional>
#include <string>

#include "common/json_file.hpp"

namespace velune {

struct AssistantProfile {
  std::string id;
  std::string name;
  std::string api_url;
  std::string model;
  bool has_api_key = false;
};

ordered_json to_json(const AssistantProfile& profile);

struct SaveProfileInput {
  std::optional<std::string> id;
  std::string name;
  std::string api_url;
  std::string model;
  std::optional<std::string> api_key;
};

}  // namespace velune
