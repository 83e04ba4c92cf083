// Settings cases that need POSIX files and the system's own words: FIFOs, links, permission
// bits, and the texts of failed system calls.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "cli/settings_fixture.hpp"
#include "support/in_child_posix.hpp"
#include "support/test_env.hpp"

namespace velune {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

// What cannot be edited is named: the system's words where it refused, ours otherwise.
TEST_F(Settings, RefusalsOfWhatIsNotARegularFileSayWhatItIs) {
  expect_refusals({
      {"directory", [](const fs::path& f) { fs::create_directories(f); }, "Is a directory"},
      {"fifo", [](const fs::path& f) { ::mkfifo(f.c_str(), 0600); },
       "不是普通文件，而是命名管道（FIFO）"},
      {"link into a missing directory",
       [this](const fs::path& f) { fs::create_symlink(root() / "gone" / "x.json", f); },
       "<file> 是指向 " + (root() / "gone" / "x.json").string() +
           " 的链接，而该文件所在的目录不存在"},
  });
}

// A dotfile manager's link: the edit reaches the file it names, which keeps its mode, and the
// link stays a link.
TEST_F(Settings, UpdatesWriteThroughALinkedFile) {
  const fs::path dotfiles = root() / "dotfiles";
  const fs::path real_settings = write_file(dotfiles / "settings.json", R"({"theme": "dark"})");
  const fs::path real_velune = write_file(dotfiles / "velune.json", R"({"other": 1})");
  ASSERT_EQ(::chmod(real_settings.c_str(), 0600), 0);
  fs::create_directories(config_dir());
  fs::create_symlink(real_settings, settings());
  fs::create_symlink(fs::relative(real_velune, config_dir()), velune_json());  // as managers make

  ASSERT_TRUE(update_permissions("trustedOps"));
  ASSERT_TRUE(update_browser_enabled(true));
  EXPECT_TRUE(fs::is_symlink(settings()));
  EXPECT_TRUE(fs::is_symlink(velune_json()));
  EXPECT_EQ(read_file(real_settings),
            "{\n  \"permissions\": {\n    \"defaultMode\": \"trustedOps\"\n  },\n  \"theme\": "
            "\"dark\"\n}");
  EXPECT_EQ(read_file(real_velune),
            "{\n  \"other\": 1,\n  \"quindoInChromeDefaultEnabled\": true\n}");
  EXPECT_EQ(fs::status(real_settings).permissions(), fs::perms(0600));
  EXPECT_EQ(testing::names_in(dotfiles),
            (std::vector<std::string>{"settings.json", "velune.json"}));
  EXPECT_EQ(read_config_summary().find("defaultMode: trustedOps") != std::string::npos, true);
}

TEST_F(Settings, UpdatesKeepTheFilesPermissionBits) {
  write_file(settings(), R"({"permissions": {}})");
  write_file(velune_json(), "{}");
  ASSERT_EQ(::chmod(settings().c_str(), 0600), 0);
  ASSERT_EQ(::chmod(velune_json().c_str(), 0640), 0);
  ASSERT_TRUE(update_permissions("trustedOps"));
  ASSERT_TRUE(update_browser_enabled(true));
  EXPECT_EQ(fs::status(settings()).permissions(), fs::perms(0600));
  EXPECT_EQ(fs::status(velune_json()).permissions(), fs::perms(0640));
}

TEST_F(Settings, AWriteFailureAnswersTheSystemErrorAndKeepsTheOldFile) {
  write_file(settings(), R"({"permissions": {"defaultMode": "default"}})");
  // A child whose writes stop after 8 bytes (this stops root too).
  const auto answer =
      testing::run_in_child([] { return testing::limit_file_size(8); },
                            [] {
                              const Status status = update_permissions("trustedOps");
                              return status ? std::string("written") : status.error();
                            });
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, "File too large");
  EXPECT_EQ(read_file(settings()), R"({"permissions": {"defaultMode": "default"}})");
  EXPECT_EQ(testing::names_in(config_dir()), std::vector<std::string>{"settings.json"});

  set_env("VELUNE_CONFIG_DIR", write_file(root() / "plain-file", "").string());
  const Status blocked = update_browser_enabled(true);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), "Not a directory");
}

}  // namespace
}  // namespace velune
