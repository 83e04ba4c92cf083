#pragma once
// The settings tests' sandbox, shared by the portable tests and the POSIX-only ones.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cli/settings.hpp"
#include "support/test_env.hpp"

namespace velune {

class Settings : public testing::SandboxTest {
 protected:
  std::filesystem::path settings() const { return config_dir() / "settings.json"; }
  std::filesystem::path velune_json() const { return config_dir() / ".velune.json"; }

  // A file each case makes in place of settings.json and of .velune.json, and the reason the
  // refusal must give.
  struct Refusal {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    std::string reason;
  };

  // Each case, for both files: the update is refused naming the file and the reason, and the
  // file is left as it was, with no temporary file beside it.
  void expect_refusals(const std::vector<Refusal>& cases) {
    namespace fs = std::filesystem;
    for (const auto& c : cases) {
      for (const char* name : {"settings.json", ".velune.json"}) {
        SCOPED_TRACE(std::string(c.name) + " " + name);
        const fs::path file = config_dir() / name;
        fs::create_directories(config_dir());
        c.make(file);
        const std::string before =
            fs::is_regular_file(file) ? testing::read_file(file) : std::string("<not a file>");
        const Status status = std::string(name) == "settings.json" ? update_permissions("x")
                                                                   : update_browser_enabled(true);
        ASSERT_FALSE(status);
        std::string reason = c.reason;
        if (const auto at = reason.find("<file>"); at != std::string::npos) {
          reason.replace(at, 6, file.string());
        }
        EXPECT_EQ(status.error(),
                  "无法修改 " + file.string() + "：" + reason + "，已保留原文件不变");
        EXPECT_EQ(
            fs::is_regular_file(file) ? testing::read_file(file) : std::string("<not a file>"),
            before);
        EXPECT_EQ(testing::names_in(config_dir()), std::vector<std::string>{name});
        fs::remove_all(file);
      }
    }
  }
};

}  // namespace velune
