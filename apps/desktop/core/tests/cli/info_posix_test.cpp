// Finding the CLI and npm through PATH, as the POSIX rules and "#!/bin/sh" stand-ins have it, and
// an environment that holds bytes that are not UTF-8.
#include <gtest/gtest.h>

#include "cli/info_fixture.hpp"

namespace velune {
namespace {

namespace fs = std::filesystem;

// Both directories hold a working copy and the first one on PATH must win, so 3.1.4 is expected
// and 0.0.1 would betray the wrong choice. The path stays the bare name, while installed_path
// gives the resolved file.
TEST_F(VeluneInfoTest, WithNoCopyFoundTheBareNameRunsThroughPathAndIsTheSystemCopy) {
  write_script(bin() / "velune", "echo 3.1.4\n");
  const fs::path second = root() / "bin2";
  write_script(second / "velune", "echo 0.0.1\n");
  set_env("PATH", bin().string() + ":" + second.string());

  const VeluneInfo info = get_velune_info(app());
  EXPECT_EQ(info.path, "velune");
  EXPECT_EQ(info.active_source, "系统 PATH");
  EXPECT_EQ(info.bundled_version, "3.1.4");
  EXPECT_TRUE(info.installed_available);
  EXPECT_EQ(info.installed_path, (bin() / "velune").string());
  EXPECT_EQ(info.installed_version, "3.1.4");
}

TEST_F(VeluneInfoTest, InstalledVersionIsNullWhenTheInstalledCopyFailsOrPrintsNothing) {
  // Three ways to have no version: no output, a good version with exit code 1, and output that is
  // blank once trimmed. The copy still counts as available, because that depends on finding it and
  // not on its answer.
  for (const char* body : {"exit 0\n", "echo 1.0.0; exit 1\n", "printf ' \\n'\n"}) {
    write_script(bin() / "velune", body);
    const VeluneInfo info = get_velune_info(app());
    EXPECT_TRUE(info.installed_available) << body;
    EXPECT_EQ(info.installed_version, std::nullopt) << body;
  }
}

TEST_F(NpmRegistryBase, FollowsTheOrderDeskVariableNpmVariableNpmrcNpmCommand) {
  fake_npm("http://from-command/");
  write_npmrc("registry=http://from-npmrc/\n");
  set_env("npm_config_registry", "http://from-env//");
  set_env("VELUNE_DESK_NPM_REGISTRY", "http://from-desk/");

  EXPECT_EQ(npm_registry_base(), "http://from-desk");
  set_env("VELUNE_DESK_NPM_REGISTRY", std::nullopt);
  EXPECT_EQ(npm_registry_base(), "http://from-env");
  set_env("npm_config_registry", std::nullopt);
  set_env("NPM_CONFIG_REGISTRY", "http://from-upper-env");
  EXPECT_EQ(npm_registry_base(), "http://from-upper-env");
  set_env("NPM_CONFIG_REGISTRY", std::nullopt);
  EXPECT_EQ(npm_registry_base(), "http://from-npmrc");
  EXPECT_FALSE(fs::exists(root() / "npm-args"));  // npm is not started while a file answers
  fs::remove(home() / ".npmrc");
  EXPECT_EQ(npm_registry_base(), "http://from-command");
  EXPECT_EQ(testing::read_file(root() / "npm-args"), "config get registry\n");
  fs::remove(root() / "bin" / "npm");
  EXPECT_EQ(npm_registry_base(), std::nullopt);
}

// Only a POSIX environment can hold a value that is not UTF-8.
TEST_F(VeluneInfoTest, AVeluneBinThatIsNotUtf8IsIgnored) {
  // The packaged copy gives the lookup something to fall through to once the variable is ignored.
  const fs::path packaged =
      write_answering_cli(root() / "share" / "bin" / "velune", {}, {"5.0.0\n"});
  set_env("VELUNE_BIN", "/opt/\xFF/velune");
  const AppHandle handle{m_events, std::nullopt, root() / "share", fs::path()};
  EXPECT_EQ(get_velune_info(handle).path, packaged.string());
}

}  // namespace
}  // namespace velune
