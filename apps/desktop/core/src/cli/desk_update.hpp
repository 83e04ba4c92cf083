#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"

namespace velune {

struct DeskUpdate {
  std::string current_version;
  std::optional<std::string> latest_version;
  bool update_available = false;
  std::optional<std::string> download_url;
  std::optional<std::string> notes;
};

ordered_json to_json(const DeskUpdate& update);

// How long the whole exchange with the download server may take.
inline constexpr std::chrono::seconds kDeskUpdateRequestLimit{30};

// Asks the download server for "/downloads/latest.json" within `limit` (tests shorten it).
Result<DeskUpdate> check_desk_update(std::chrono::milliseconds limit = kDeskUpdateRequestLimit);

// Reads the download document (any JSON value) into the record; the download offered is this
// system's.
DeskUpdate desk_update_from_document(const json& document);

// The string at downloads.<system>.url ("linux", "windows"); nothing when any member is missing
// or of another type.
std::optional<std::string> download_url_for(const json& document, std::string_view system);

}  // namespace velune
