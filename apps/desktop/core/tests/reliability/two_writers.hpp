// The settings file that two programs write at once.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_env.hpp"

namespace velune {

class TwoWriters : public testing::SandboxTest {
 protected:
  std::filesystem::path settings() const { return config_dir() / "settings.json"; }
};

// Runs a desk-invoke session of `count` update_permissions calls (modes `tag` + number); the
// answers that were not a success, and how the session itself failed.
std::vector<std::string> failed_updates(int count, const std::string& tag);

}  // namespace velune
