#pragma once

#include <optional>
#include <string>

#include "common/app_handle.hpp"
#include "common/json.hpp"

namespace velune {

struct VeluneInfo {
  std::string bundled_version;
  std::string path;
  std::optional<std::string> npm_latest;
  bool update_available = false;
  bool installed_available = false;
  std::optional<std::string> installed_version;
  std::optional<std::string> installed_path;
  std::string active_source;
};

ordered_json to_json(const VeluneInfo& info);

// Which copy of the CLI runs, its version, the installed copy and the registry's latest.
// Never fails: what cannot be learned falls back.
VeluneInfo get_velune_info(const AppHandle& app);

// Base URL of the npm registry to ask, without trailing slashes; nothing when none is known.
std::optional<std::string> npm_registry_base();

}  // namespace velune
