/*
 * Checks how the data directory, the configuration directory and the CLI's path are derived from
 * the environment and the app's own directories, and how that path becomes a command line. The
 * locating tests build candidate files in the sandbox and compare which one is chosen. A located
 * path ends up in cli_launch_for, which decides between node and a direct start.
 */
#include <gtest/gtest.h>

#include "cli/paths.hpp"
#include "common/app_handle.hpp"
#include "platform/app_dirs.hpp"
#include "support/test_env.hpp"

namespace velune {
namespace {

namespace fs = std::filesystem;

class Paths : public testing::SandboxTest {};

TEST_F(Paths, DeskDataDirFollowsXdgDataHomeAndIgnoresARelativeValue) {
  EXPECT_EQ(desk_data_dir(), root() / "xdg-data" / "Velune Desk");
  set_env("XDG_DATA_HOME", "relative/data");
  // A relative XDG_DATA_HOME gives the same result as an unset one, the default below the home
  // directory.
  EXPECT_EQ(desk_data_dir(), home() / ".local/share" / "Velune Desk");
  set_env("XDG_DATA_HOME", std::nullopt);
  EXPECT_EQ(desk_data_dir(), home() / ".local/share" / "Velune Desk");
}

TEST_F(Paths, VeluneConfigDirTakesTheVariableUnchangedOrFallsBackToHome) {
  const std::pair<std::optional<std::string>, fs::path> cases[] = {
      {std::nullopt, home() / ".velune"},
      {"/srv/cfg", "/srv/cfg/.velune"},
      {" /srv/cfg ", " /srv/cfg /.velune"},  // no trimming
      {"", ".velune"},                       // empty: relative to the current directory
      {"/srv/\xFF", home() / ".velune"},     // not UTF-8: as if unset
  };
  for (const auto& [value, expected] : cases) {
    set_env("VELUNE_CONFIG_DIR", value);
    EXPECT_EQ(velune_config_dir(), expected) << value.value_or("(unset)");
  }
}

class LocateVeluneCli : public testing::SandboxTest {
 protected:
  // Gives the three base directories distinct places under the sandbox root, so the path returned
  // shows which base it came from.
  AppHandle app() {
    return AppHandle{m_events, root() / "exe", root() / "share" / "velune-desk",
                     root() / "project" / "apps" / "desktop" / "core"};
  }
  NullEventSink m_events;
};

TEST_F(LocateVeluneCli, TriesTheCandidatesInOrderAndEndsAtTheBareName) {
  const AppHandle handle = app();
  const std::vector<fs::path> candidates = {
      root() / "exe" / "velune" / "dist" / "cli.js",
      root() / "exe" / "resources" / "velune" / "dist" / "cli.js",
      root() / "share" / "velune-desk" / "velune" / "dist" / "cli.js",
      root() / "share" / "velune-desk" / "bin" / "velune",
      // The ".." pieces are kept as written.
      root() / "project" / "apps" / "desktop" / "core" / ".." / ".." / ".." / "bundles" / "velune" /
          "dist" / "cli.js",
  };
  write_file(root() / "project" / "bundles" / "velune" / "dist" / "cli.js", "//");
  // On POSIX, the ".." pieces of the last candidate resolve only if the directories before them
  // exist.
  fs::create_directories(root() / "project" / "apps" / "desktop" / "core");
  // Stops one short: the last candidate is the bundles file written above, reached by its plain
  // path.
  for (std::size_t i = 0; i + 1 < candidates.size(); ++i) write_file(candidates[i], "//");

  // Each round removes the winner to expose the next candidate. Comparing native() checks the
  // exact spelling, where path equality would overlook doubled separators.
  for (const auto& expected : candidates) {
    EXPECT_EQ(locate_velune_cli(handle).native(), expected.native());
    fs::remove(expected);
  }
  EXPECT_EQ(locate_velune_cli(handle), fs::path("velune"));
}

TEST_F(LocateVeluneCli, VeluneBinWinsWithoutAnExistenceTestUnlessItIsNotUtf8) {
  const AppHandle handle = app();
  write_file(root() / "exe" / "velune" / "dist" / "cli.js", "//");
  set_env("VELUNE_BIN", "/no/such/velune");
  EXPECT_EQ(locate_velune_cli(handle), fs::path("/no/such/velune"));
  set_env("VELUNE_BIN", "");
  // Set but empty still wins over the existing cli.js and yields an empty path.
  EXPECT_EQ(locate_velune_cli(handle), fs::path(""));
  set_env("VELUNE_BIN", "/opt/\xFF/velune");
  EXPECT_EQ(locate_velune_cli(handle), root() / "exe" / "velune" / "dist" / "cli.js");
}

TEST_F(LocateVeluneCli, AcceptsADirectoryAndSkipsTheDirectoriesTheAppCannotName) {
  AppHandle handle = app();
  fs::create_directories(root() / "exe" / "resources" / "velune" / "dist" / "cli.js");
  EXPECT_EQ(locate_velune_cli(handle), root() / "exe" / "resources" / "velune" / "dist" / "cli.js");

  // Without these two, the candidates under exe and project drop out, including the cli.js
  // directory above, which still exists.
  handle.executable_dir.reset();
  handle.project_dir.clear();
  write_file(root() / "share" / "velune-desk" / "bin" / "velune", "");
  EXPECT_EQ(locate_velune_cli(handle), root() / "share" / "velune-desk" / "bin" / "velune");
  handle.resource_dir.reset();
  EXPECT_EQ(locate_velune_cli(handle), fs::path("velune"));
}

TEST(CliLaunchFor, RunsOnlyPathsEndingInLowerCaseJsUnderNode) {
  struct Case {
    const char* path;
    bool node;
  };
  // The last path component's extension decides. A trailing slash leaves "cli.js" in place, ".js"
  // alone is a name without an extension, and "/opt/v.js/.." ends in "..".
  const Case cases[] = {
      {"/opt/v/cli.js", true},
      {"cli.js", true},
      {"/opt/v/a.b.js", true},
      {"/opt/v/cli.js/", true},
      {"/opt/v/cli.JS", false},
      {"/opt/v/cli.mjs", false},
      {"/opt/v/.js", false},
      {"/opt/v.js/..", false},
      {"velune", false},
      {"/opt/v/velune", false},
      {"", false},
  };
  for (const auto& c : cases) {
    const CliLaunch launch = cli_launch_for(c.path);
    if (c.node) {
      EXPECT_EQ(launch.program, "node") << c.path;
      // Node needs the script as its first argument, so the path moves from program to
      // leading_args.
      EXPECT_EQ(launch.leading_args, std::vector<std::string>{c.path}) << c.path;
    } else {
      EXPECT_EQ(launch.program, c.path) << c.path;
      EXPECT_TRUE(launch.leading_args.empty()) << c.path;
    }
  }
}

}  // namespace
}  // namespace velune
