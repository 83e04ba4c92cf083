// Settings cases that need POSIX files and the system's own words: FIFOs, links, permission
// bits, and the texts of failed system calls.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "cli/settings_fixture.hpp"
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
      {"dangling link", [this](const fs::path& f) { fs::create_symlink(root() / "gone", f); },
       "No such file or directory"},
  });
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
  fs::create_directories(config_dir() / "settings.tmp");
  const Status status = update_permissions("trustedOps");
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "Is a directory");
  EXPECT_EQ(read_file(settings()), R"({"permissions": {"defaultMode": "default"}})");

  set_env("VELUNE_CONFIG_DIR", write_file(root() / "plain-file", "").string());
  const Status blocked = update_browser_enabled(true);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), "Not a directory");
}

}  // namespace
}  // namespace velune
