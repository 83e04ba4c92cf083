#pragma once

#include <string>

#include "common/result.hpp"

namespace velune {

// Five-line summary of the CLI configuration; never fails.
std::string read_config_summary();

// Sets /permissions/defaultMode in settings.json, keeping every other member.
Status update_permissions(const std::string& mode);

// Sets quindoInChromeDefaultEnabled in .velune.json, keeping every other member.
Status update_browser_enabled(bool enabled);

}  // namespace velune
