#pragma once
// The bounded walk below the workspace directory, one backend per system.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace velune {

inline constexpr int kEntriesPerDirectory = 200;

inline bool is_pruned(std::string_view name) {
  return name.starts_with('.') || name == "target" || name == "node_modules";
}

struct WorkspaceWalk {
  std::uint32_t max_level;
  std::vector<std::string> listing;
  // The directories being read, outermost first, by the system's identity of a file: links
  // are followed, and a link back to one of them would otherwise repeat the tree below it at
  // every level up to the maximum (two such links double the listing per level).
  std::vector<std::pair<std::uint64_t, std::uint64_t>> open_dirs;
  // For tests on systems where no folder can be made unreadable to the test (root, Wine):
  // the directories (UTF-8 paths as the walk forms them) to treat as ones the system refuses
  // to open, with its access-denied error.
  std::function<bool(const std::string& dir)> refuses_open;
};

// Lists `dir` (UTF-8) and, up to walk.max_level, the directories below it, at most
// kEntriesPerDirectory entries of each, in the order the system delivers them; pruned names are
// neither listed nor entered. `relative` is the listing's name of `dir`. Only `dir` at level 0
// must be readable: a directory below it that cannot be opened is listed and not entered.
Status walk_workspace(const std::string& dir, const std::string& relative, std::uint32_t level,
                      WorkspaceWalk& walk);

}  // namespace velune
