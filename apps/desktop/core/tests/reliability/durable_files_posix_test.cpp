// A full file system and a read-only configuration directory give clear errors and keep the
// old files (a tmpfs in a private mount namespace).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/test_env.hpp"

namespace velune {
namespace {

namespace fs = std::filesystem;

class DurableFilesOnTmpfs : public testing::SandboxTest {};

// Runs a shell script in a private mount namespace (needs root, as in CI).
int in_mount_namespace(const std::string& script) {
  const std::string command = "unshare -m sh -c '" + script + "' >/dev/null 2>&1";
  return std::system(command.c_str());
}

bool can_mount() {
  return in_mount_namespace("mount -t tmpfs -o size=16k tmpfs /mnt") == 0;
}

TEST_F(DurableFilesOnTmpfs, AFullFileSystemAndAReadOnlyDirectoryGiveClearErrorsAndKeepTheOldFiles) {
  if (!can_mount()) GTEST_SKIP() << "needs root to mount a tmpfs in a private namespace";
  const fs::path config = root() / "cfg";
  fs::create_directories(config / ".velune");
  write_file(config / ".velune" / "settings.json", R"({"keep": true})");
  set_env("VELUNE_CONFIG_DIR", config.string());
  const std::string invoke = VELUNE_DESK_INVOKE;
  const std::string huge(64 * 1024, 'm');

  struct Case {
    const char* mount;
    std::string args;
    const char* expected;
  };
  const Case cases[] = {
      {"size=32k", R"({"mode":")" + huge + "\"}", "No space left on device"},
      {"ro", R"({"mode":"trustedOps"})", "Read-only file system"},
  };
  for (const auto& c : cases) {
    // The tmpfs replaces the directory inside the namespace: copy the file in first.
    const std::string out = (root() / "out.txt").string();
    const std::string script =
        "cp " + (config / ".velune" / "settings.json").string() + " /tmp/velune-keep.json && " +
        "mount -t tmpfs -o size=32k tmpfs " + (config / ".velune").string() +
        " && cp /tmp/velune-keep.json " + (config / ".velune" / "settings.json").string() + " && " +
        (std::string(c.mount) == "ro"
             ? "mount -o remount,ro " + (config / ".velune").string() + " && "
             : "") +
        invoke + " update_permissions \"$(cat " + (root() / "args.json").string() + ")\" > " + out +
        "; cat " + (config / ".velune" / "settings.json").string() + " >> " + out + "; ls -a " +
        (config / ".velune").string() + " >> " + out;
    write_file(root() / "args.json", c.args);
    in_mount_namespace(script);
    const std::string output = testing::read_file(out);
    EXPECT_NE(output.find(c.expected), std::string::npos)
        << c.mount << ": " << output.substr(0, 300);
    EXPECT_NE(output.find(R"({"keep": true})"), std::string::npos)
        << c.mount << ": old file changed";
    EXPECT_EQ(output.find("settings.tmp"), std::string::npos) << c.mount << ": temporary file left";
  }
}

}  // namespace
}  // namespace velune
