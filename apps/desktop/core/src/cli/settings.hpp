#pragma once

#include <string>

#include "common/json.hpp"
#include "common/result.hpp"

namespace velune {

// The two settings the desktop edits, as the CLI's files hold them, with the values the CLI
// assumes when a file, a member or its type is missing.
struct CliSettings {
  std::string permission_mode = "default";
  bool browser_enabled = false;
};

// Reads both files afresh; never fails.
CliSettings read_cli_settings();

ordered_json to_json(const CliSettings& settings);

// Five-line summary of the CLI configuration; never fails.
std::string read_config_summary();

// Sets /permissions/defaultMode in settings.json, keeping every other member.
Status update_permissions(const std::string& mode);

// Sets quindoInChromeDefaultEnabled in .velune.json, keeping every other member.
Status update_browser_enabled(bool enabled);

}  // namespace velune
