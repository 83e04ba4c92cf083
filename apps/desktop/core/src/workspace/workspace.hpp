#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/app_handle.hpp"
#include "common/result.hpp"

namespace velune {

// The stored workspace directory, else the home directory, else "".
std::string resolve_workspace_cwd();

// Stores `cwd` as it is, once check_workspace_dir() accepts it.
Status set_workspace_cwd(const std::string& cwd);

// Success when `cwd` names an existing directory by an absolute path; otherwise the reason in
// Chinese. Nothing is expanded: "~/proj" and "proj" are refused, not read as home or current
// directory.
Status check_workspace_dir(const std::string& cwd);

// Asks the window's folder chooser for a directory, opening at `start` (or the stored
// workspace) and waiting until the user has chosen; nothing when the user cancelled. Fails
// without a window.
Result<std::optional<std::string>> choose_workspace_dir(const AppHandle& app,
                                                        const std::optional<std::string>& start);

// Entries below the workspace as relative paths, pre-order, to `depth` levels (default 2).
Result<std::vector<std::string>> list_workspace_files(std::optional<std::uint32_t> depth);

}  // namespace velune
