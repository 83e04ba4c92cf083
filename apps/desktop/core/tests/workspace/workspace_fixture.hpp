#pragma once
// The workspace tests' sandbox, shared by the portable tests and the POSIX-only ones.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "support/test_env.hpp"
#include "workspace/workspace.hpp"

namespace velune {

namespace fs = std::filesystem;

class Workspace : public testing::SandboxTest {
 protected:
  fs::path workspace_file() const { return data_dir() / "workspace.json"; }
  fs::path workspace() const { return root() / "ws"; }
  void use_workspace(const fs::path& dir) { ASSERT_TRUE(set_workspace_cwd(dir.string())); }
  // Empty files at these paths under workspace(), with the directories they need.
  void write_tree(std::initializer_list<const char*> files) {
    for (const char* file : files) write_file(workspace() / file, "");
  }
  std::vector<std::string> listing(std::optional<std::uint32_t> depth) {
    auto files = list_workspace_files(depth);
    EXPECT_TRUE(files) << files.error();
    return files ? files.value() : std::vector<std::string>{};
  }
};

// A listing entry as this system writes it: "docs/notes.txt" here is "docs\notes.txt" on
// Windows.
inline std::string listed(const char* generic) {
  return fs::path(generic).make_preferred().string();
}

// Every entry comes after the directory that holds it.
inline void expect_pre_order(const std::vector<std::string>& files) {
  const char separator = static_cast<char>(fs::path::preferred_separator);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto slash = files[i].rfind(separator);
    if (slash == std::string::npos) continue;
    const auto parent =
        std::find(files.begin(), files.begin() + static_cast<long>(i), files[i].substr(0, slash));
    EXPECT_NE(parent, files.begin() + static_cast<long>(i)) << files[i];
  }
}

}  // namespace velune
