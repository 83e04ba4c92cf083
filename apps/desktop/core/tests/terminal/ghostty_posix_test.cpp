// Ghostty's launch through "/bin/sh -lc", with stand-ins for Ghostty and the CLI written as
// shell scripts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "cli/process.hpp"
#include "commands/command_table.hpp"
#include "support/test_env.hpp"
#include "support/wait.hpp"
#include "terminal/ghostty.hpp"
#include "workspace/workspace.hpp"

namespace velune {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

// Each launch leaves its evidence as files under root(): "cli-ran" from the CLI, "ghostty-args"
// and "ghostty-done" from the fake Ghostty, and "pwned" if a planted command was run. Tests
// compare these files with what ghostty_command_line gives for the same directory and CLI.
class Ghostty : public testing::SandboxTest {
 protected:
  void SetUp() override {
    testing::SandboxTest::SetUp();
    // The test's own "bin" comes first, so a fake ghostty placed there is found ahead of an
    // installed one.
    set_env("PATH", (root() / "bin").string() + ":/usr/bin:/bin");
    set_env("PWNED", (root() / "pwned").string());
    // The CLI records where it ran and with which variables.
    m_cli = write_script(root() / "cli dir" / "it's velune",
                         "printf '%s\\n%s\\n%s\\n' \"$PWD\" \"$VELUNE_DESK\" "
                         "\"$QUINDO_CODE_ENTRYPOINT\" > '" +
                             (root() / "cli-ran").string() + "'\n");
    // The CLI's path holds a space and an apostrophe, so every launch through m_cli also tests the
    // quoting of the program, not just of the directory.
    set_env("VELUNE_BIN", m_cli.string());
  }

  // A ghostty that records its arguments (NUL-separated), runs "-e" the way Ghostty does, and
  // leaves a marker when done.
  void install_fake_ghostty() {
    // The "shift" drops "-e" and leaves "/bin/sh", "-lc" and the command to run. The arguments are
    // written before that run and the marker after it, so once "ghostty-done" exists the other
    // records are complete.
    write_script(root() / "bin" / "ghostty",
                 "printf '%s\\0' \"$@\" > '" + (root() / "ghostty-args").string() +
                     "'\nshift\n\"$@\"\ntouch '" + (root() / "ghostty-done").string() + "'\n");
  }

  static bool wait_for(const fs::path& file) {
    return testing::eventually([&] { return fs::exists(file); });
  }

  AppHandle app() { return AppHandle{m_events, std::nullopt, std::nullopt, fs::path()}; }

  NullEventSink m_events;
  fs::path m_cli;
};

// Each part must end with a NUL: "-e\0/bin/sh\0" gives two parts, and text after the last NUL is
// dropped. Empty arguments are kept, and empty text gives no parts.
std::vector<std::string> split_nul(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
    parts.push_back(text.substr(start, end - start));
  }
  return parts;
}

// Children of this process whose command is `name`, running or zombie.
int children_named(const std::string& name) {
  int children = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_file(entry.path() / "stat");
    // The name stands in parentheses and may itself hold spaces or parentheses, so it runs from
    // the first "(" to the last ")". For "12 (a b) Z 7" the name is "a b", and the scan after it
    // reads state Z and parent 7.
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    // A process that ended after the listing reads as empty text and is skipped here.
    if (open == std::string::npos || close == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
    if (ppid == ::getpid() && stat.substr(open + 1, close - open - 1) == name) ++children;
  }
  return children;
}

TEST_F(Ghostty, HostileDirectoryNamesRunNothingButTheCli) {
  // The first name closes a single-quoted string, the next two are command substitutions that
  // would also expand inside double quotes, and the rest hold characters that must reach "cd"
  // unchanged.
  for (const std::string name : {"'; touch \"$PWNED\"; '", "$(touch \"$PWNED\")",
                                 "`touch \"$PWNED\"`", "a\"b\\c", "O'Brien", "new\nline"}) {
    const fs::path dir = root() / name;
    fs::create_directories(dir);
    // Without this, the record of the previous round could pass for one of this round.
    fs::remove(root() / "cli-ran");
    auto run =
        platform::run_captured({"sh", "-lc", ghostty_command_line(dir.string(), m_cli.string())});
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run.value().exit_code, 0) << name << run.value().err;
    EXPECT_EQ(read_file(root() / "cli-ran"), dir.string() + "\n1\nvelune-desk\n") << name;
    EXPECT_FALSE(fs::exists(root() / "pwned")) << name;
  }
}

TEST_F(Ghostty, LaunchesTheCliInsideGhosttyAndLeavesNoZombie) {
  install_fake_ghostty();
  const fs::path dir = root() / "$(reboot) ';";
  fs::create_directories(dir);

  ASSERT_TRUE(spawn_velune_ghostty(app(), dir.string()));
  ASSERT_TRUE(wait_for(root() / "ghostty-done"));
  EXPECT_EQ(split_nul(read_file(root() / "ghostty-args")),
            (std::vector<std::string>{"-e", "/bin/sh", "-lc",
                                      ghostty_command_line(dir.string(), m_cli.string())}));
  EXPECT_EQ(read_file(root() / "cli-ran"), dir.string() + "\n1\nvelune-desk\n");
  EXPECT_FALSE(fs::exists(root() / "pwned"));

  // Once it has exited, GLib's worker thread reaps it; an unreaped child would stay as a
  // zombie for good.
  EXPECT_TRUE(testing::eventually([] { return children_named("ghostty") == 0; }))
      << children_named("ghostty") << " left";
}

TEST_F(Ghostty, ADirectoryWithANulIsRefusedRatherThanCutShort) {
  install_fake_ghostty();
  // The explicit length of 17 keeps the NUL and the 12 characters after it; built from the literal
  // alone, the string would end at "/tmp".
  const Status status = spawn_velune_ghostty(app(), std::string("/tmp\0'; reboot; '", 17));
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "Invalid argument");
  EXPECT_FALSE(fs::exists(root() / "ghostty-args"));
}

TEST_F(Ghostty, WithoutACwdTheWorkspaceDirectoryIsUsed) {
  install_fake_ghostty();
  const fs::path dir = root() / "workspace";
  fs::create_directories(dir);
  ASSERT_TRUE(set_workspace_cwd(dir.string()));
  ASSERT_TRUE(spawn_velune_ghostty(app(), std::nullopt));
  ASSERT_TRUE(wait_for(root() / "ghostty-done"));
  // The last argument is the command given to "-lc", the one place where the directory appears.
  EXPECT_EQ(split_nul(read_file(root() / "ghostty-args")).back(),
            ghostty_command_line(dir.string(), m_cli.string()));
}

// The shell inside Ghostty runs after its "cd" into the workspace: a relative PATH element
// there would find a "node" planted in a cloned repository. The programs are found here.
TEST_F(Ghostty, AScriptCliRunsUnderTheNodeFoundBeforeEnteringTheWorkspace) {
  install_fake_ghostty();
  const fs::path dir = root() / "cloned repo";
  write_script(dir / "node", "touch \"$PWNED\"\n");
  write_script(dir / "bin" / "node", "touch \"$PWNED\"\n");
  const fs::path real_node = write_script(root() / "tools" / "node", "exit 0\n");
  const fs::path script = write_file(root() / "cli.js", "");
  set_env("VELUNE_BIN", script.string());
  // The empty first element and "." both mean the current directory, so after the "cd" they would
  // find the planted "node", and "bin" would find the one in "bin". Only the "tools" element leads
  // to the real one.
  set_env("PATH", ":bin:.:" + (root() / "bin").string() + ":" + (root() / "tools").string() +
                      ":/usr/bin:/bin");
  ASSERT_TRUE(spawn_velune_ghostty(app(), dir.string()));
  ASSERT_TRUE(wait_for(root() / "ghostty-done"));
  // The expected command names the real node by its full path, so the shell has no need to search
  // PATH for it.
  EXPECT_EQ(split_nul(read_file(root() / "ghostty-args")).back(),
            ghostty_command_line(dir.string(), script.string(), real_node.string()));
  EXPECT_FALSE(fs::exists(root() / "pwned"));
}

TEST_F(Ghostty, AGhosttyThatCannotStartIsAvailableButItsLaunchFails) {
  AppHandle handle = app();
  TerminalState terminal;
  CommandContext context{handle, terminal};
  set_env("PATH", (root() / "bin").string());
  // The file exists and is executable, so the lookup finds it, but starting it fails because its
  // interpreter is missing. The system reports that with the same words as a missing program,
  // which is the error expected below.
  const fs::path broken = write_file(root() / "bin" / "ghostty", "#!/no/such/interpreter\n", true);
  EXPECT_EQ(
      call_command(context, "get_ghostty_info", json::object()).value().dump(),
      ordered_json(
          {{"available", true}, {"path", broken.string()}, {"launchMode", "外部 Ghostty 窗口"}})
          .dump());
  const Status failed = spawn_velune_ghostty(handle, "/tmp");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "No such file or directory");
}

}  // namespace
}  // namespace velune
