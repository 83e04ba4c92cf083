// The embedded session with a CLI in its ".js" form, run under node (which the Windows suite's
// prefix does not have), through desk-invoke's session mode.

#include <gio/gio.h>

#include <filesystem>
#include <string>

#include "common/compact_json.hpp"
#include "support/desk_session.hpp"
#include "support/terminal_events.hpp"
#include "support/test_env.hpp"

namespace velune {
namespace {

namespace fs = std::filesystem;

using testing::DeskSession;
using testing::joined;

class TerminalSessionNode : public testing::SandboxTest {
 protected:
  void use_cli(const std::string& path) { set_env("VELUNE_BIN", path); }
};

TEST_F(TerminalSessionNode, ScriptCliRunsUnderNodeWithItsPathAsTheOnlyArgument) {
  gchar* node = g_find_program_in_path("node");
  if (!node) GTEST_SKIP() << "node is not installed";
  g_free(node);
  const fs::path script =
      write_file(root() / "cli.js", "console.log(JSON.stringify(process.argv.slice(1)));\n");
  use_cli(script.string());
  DeskSession desk;
  desk.start({{"cwd", root().string()}});
  ASSERT_TRUE(desk.wait_for_session_end());
  EXPECT_EQ(joined(desk.events(), "stdout"),
            compact_json(ordered_json::array({script.string()})) + "\n");
}

// The child starts inside the workspace, where an empty or relative PATH element would find
// a "node" that a cloned repository planted; the program is found before the child moves.
TEST_F(TerminalSessionNode, ProgramsAreFoundBeforeTheChildEntersTheWorkspace) {
  gchar* node = g_find_program_in_path("node");
  if (!node) GTEST_SKIP() << "node is not installed";
  const fs::path node_dir = fs::path(node).parent_path();
  g_free(node);
  const fs::path workspace = root() / "cloned";
  write_script(workspace / "node", "echo planted\n");
  write_script(workspace / "bin" / "node", "echo planted\n");
  use_cli(write_file(root() / "cli.js", "console.log('real node');\n").string());
  set_env("PATH", ":bin:.:" + node_dir.string());
  DeskSession desk;
  desk.start({{"cwd", workspace.string()}});
  ASSERT_TRUE(desk.wait_for_session_end());
  EXPECT_EQ(joined(desk.events(), "stdout"), "real node\n");
}

}  // namespace
}  // namespace velune
