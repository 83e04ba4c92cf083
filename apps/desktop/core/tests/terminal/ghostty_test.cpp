/*
 * Pins the exact shell text that opens the CLI in a directory, and the replies given when no
 * Ghostty is found. The first two tests compare strings from direct calls and start nothing; the
 * paths in the expected command lines carry the same quoting that the first test checks alone. The
 * last test goes through the command table with a PATH that holds no ghostty, so both the query
 * and the launch take the missing branch.
 */
#include <gtest/gtest.h>

#include "commands/command_table.hpp"
#include "support/test_env.hpp"
#include "terminal/ghostty.hpp"

namespace velune {
namespace {

namespace fs = std::filesystem;

TEST(ShellQuote, WrapsInSingleQuotesAndEscapesOnlySingleQuotes) {
  const std::pair<const char*, const char*> cases[] = {
      {"O'Brien", R"('O'\''Brien')"},
      {"", "''"},
      {"/home/u/proj", "'/home/u/proj'"},
      {R"(C:\Tools\velune.exe)", R"('C:\Tools\velune.exe')"},
      {"$(reboot) `id` \"x\" \\n", "'$(reboot) `id` \"x\" \\n'"},
      {"''", R"(''\'''\''')"},
  };
  for (const auto& [text, quoted] : cases) EXPECT_EQ(shell_quote(text), quoted) << text;
  // Seven characters, two outer quotes, and three more because the inner quote becomes four:
  // close, backslash, quote, reopen.
  EXPECT_EQ(shell_quote("O'Brien").size(), 12u);
}

// The ".js" ending is matched by case, so "cli.JS" is run directly. With no node path given, the
// bare word 'node' is left for the shell to find on its PATH.
TEST(GhosttyCommandLine, PutsNodeBeforeAJsScriptOnly) {
  EXPECT_EQ(ghostty_command_line("/home/u/proj", "/opt/v/cli.js"),
            "cd '/home/u/proj' && export VELUNE_DESK=1 && export "
            "QUINDO_CODE_ENTRYPOINT=velune-desk && 'node' '/opt/v/cli.js'");
  EXPECT_EQ(ghostty_command_line("/p", "/opt/v/cli.js", "/usr/lib/node dir/node"),
            "cd '/p' && export VELUNE_DESK=1 && export QUINDO_CODE_ENTRYPOINT=velune-desk && "
            "'/usr/lib/node dir/node' '/opt/v/cli.js'");
  EXPECT_EQ(ghostty_command_line("/p", "/opt/v/cli.JS"),
            "cd '/p' && export VELUNE_DESK=1 && export QUINDO_CODE_ENTRYPOINT=velune-desk && "
            "'/opt/v/cli.JS'");
  EXPECT_EQ(ghostty_command_line("/p", R"(C:\Tools\velune.exe)"),
            "cd '/p' && export VELUNE_DESK=1 && export QUINDO_CODE_ENTRYPOINT=velune-desk && "
            R"('C:\Tools\velune.exe')");
}

class GhosttyMissing : public testing::SandboxTest {};

TEST_F(GhosttyMissing, InfoSaysSoAndTheLaunchIsRefused) {
  NullEventSink events;
  AppHandle handle{events, std::nullopt, std::nullopt, fs::path()};
  TerminalState terminal;
  CommandContext context{handle, terminal};
  // Nothing named ghostty on PATH (the macOS bundle location does not exist here).
  set_env("PATH", (root() / "bin").string());
  EXPECT_EQ(call_command(context, "get_ghostty_info", json::object()).value().dump(),
            R"({"available":false,"path":null,"launchMode":"外部 Ghostty 窗口"})");
  auto refused = call_command(context, "spawn_velune_ghostty", json::object());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "未检测到 Ghostty");
}

}  // namespace
}  // namespace velune
