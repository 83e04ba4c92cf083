// Running programs the POSIX way: scripts and their interpreters, permission bits, PATH's
// rules and signals.
#include <gtest/gtest.h>

#include "cli/process.hpp"
#include "support/test_env.hpp"

namespace velune {
namespace {

namespace fs = std::filesystem;

class RunCapturedPosix : public testing::SandboxTest {};

// The shell's read fails at once on empty input, so "eof" shows that the child neither waits for
// nor inherits our stdin. The second line proves that a variable set at run time reaches the
// child, the third that it starts in our current directory.
TEST_F(RunCapturedPosix, GivesTheChildEmptyInputOurEnvironmentAndOurDirectory) {
  set_env("VELUNE_TEST_MARK", "marked");
  auto run = platform::run_captured({"/bin/sh", "-c",
                                     "if read line; then echo got; else echo eof; fi; "
                                     "echo \"$VELUNE_TEST_MARK\"; pwd"});
  ASSERT_TRUE(run);
  EXPECT_EQ(run.value().out, "eof\nmarked\n" + fs::current_path().string() + "\n");
}

TEST_F(RunCapturedPosix, ReportsAStartFailureWithTheSystemsWords) {
  write_file(root() / "not-executable", "#!/bin/sh\necho hi\n");
  fs::create_directories(root() / "a-directory");
  // The script exists and is executable, but the system reports its missing interpreter with the
  // same words as a missing program.
  write_file(root() / "bad-interpreter", "#!/no/such/interpreter\n", true);

  const std::pair<fs::path, const char*> cases[] = {
      {"/no/such/program", "No such file or directory"},
      {root() / "not-executable", "Permission denied"},
      {root() / "a-directory", "Permission denied"},
      {root() / "bad-interpreter", "No such file or directory"},
  };
  for (const auto& [program, text] : cases) {
    auto run = platform::run_captured({program.string(), "--version"});
    ASSERT_FALSE(run) << program;
    EXPECT_EQ(run.error(), text) << program;
  }
  // An argument with a NUL is refused rather than passed cut short.
  auto cut = platform::run_captured({"/bin/echo", std::string("a\0b", 3)});
  ASSERT_FALSE(cut);
  // The length 3 given above keeps the NUL inside the std::string; built from the literal alone,
  // it would end at "a" and nothing would be refused.
  EXPECT_EQ(cut.error(), "Invalid argument");
}

TEST_F(RunCapturedPosix, ABareNameIsFoundOnPath) {
  write_script(root() / "bin" / "velune", "echo \"found $1\"\n");
  set_env("PATH", (root() / "bin").string());
  auto run = platform::run_captured({"velune", "x"});
  ASSERT_TRUE(run);
  EXPECT_EQ(run.value().out, "found x\n");
  // The lookup follows the PATH of the moment, so the same name that just ran is now missing.
  set_env("PATH", (root() / "empty").string());
  auto missing = platform::run_captured({"velune", "x"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
}

TEST_F(RunCapturedPosix, AChildKilledByASignalIsAFailure) {
  // $$ is the shell's own process id, so the script kills itself after its output is written.
  const fs::path cli = write_script(root() / "velune", "echo partial; kill -9 $$\n");
  const TextResult result = run_cli_captured(cli, "update");
  ASSERT_FALSE(result);
  // Output from before the signal is kept: "partial\n", the joining newline, then an empty stderr.
  EXPECT_EQ(result.error(), "partial\n\n");
}

TEST_F(RunCapturedPosix, RunCliCapturedStartsAJsScriptUnderNodeAndAnythingElseDirectly) {
  // slice(1) drops node's own path from argv, leaving the script's path and the subcommand. Node
  // must be on PATH for this part.
  const fs::path script = write_file(
      root() / "cli.js", "process.stdout.write(JSON.stringify(process.argv.slice(1)));\n");
  const TextResult js = run_cli_captured(script, "doctor");
  ASSERT_TRUE(js) << js.error();
  EXPECT_EQ(js.value(), "[\"" + script.string() + "\",\"doctor\"]");

  // The upper-case extension does not select node, so the file runs as a shell script and prints
  // its own path and first argument.
  const fs::path upper = write_script(root() / "cli.JS", "printf '%s|%s' \"$0\" \"$1\"\n");
  const TextResult direct = run_cli_captured(upper, "repair");
  ASSERT_TRUE(direct) << direct.error();
  EXPECT_EQ(direct.value(), upper.string() + "|repair");
}

class FindOnPath : public testing::SandboxTest {};

TEST_F(FindOnPath, ReturnsTheFirstExecutableRegularFile) {
  const fs::path a = root() / "a";
  const fs::path b = root() / "b";
  const fs::path c = root() / "c";
  write_file(a / "tool", "not executable");
  fs::create_directories(b / "tool");  // a directory is not a program
  write_script(c / "tool", "");
  write_script(root() / "d" / "tool", "");
  // Directory a fails on the permission bit and b on the file type, so c wins; d shows that the
  // search stops at the first match.
  set_env("PATH", a.string() + ":" + b.string() + ":" + c.string() + ":" + (root() / "d").string());
  EXPECT_EQ(platform::find_on_path("tool"), (c / "tool").string());

  // A link to a program counts, and trailing slashes in PATH do not double.
  fs::create_directories(root() / "links");
  fs::create_symlink(c / "tool", root() / "links" / "tool");
  // The result has a single slash after links, and the link's own path is returned, not that of
  // its target.
  set_env("PATH", (root() / "links").string() + "/:" + c.string());
  EXPECT_EQ(platform::find_on_path("tool"), (root() / "links" / "tool").string());
}

TEST_F(FindOnPath, GivesNothingForMissingNamesPathsAndAnUnsetPath) {
  write_script(root() / "bin" / "tool", "");
  set_env("PATH", (root() / "bin").string());
  EXPECT_EQ(platform::find_on_path("absent"), std::nullopt);
  EXPECT_EQ(platform::find_on_path("bin/tool"), std::nullopt);
  EXPECT_EQ(platform::find_on_path(""), std::nullopt);
  // find_on_path has no fallback for an unset PATH, unlike resolve_program, which still finds sh
  // that way.
  set_env("PATH", std::nullopt);
  EXPECT_EQ(platform::find_on_path("tool"), std::nullopt);
}

// Empty and relative elements name whatever directory a child happens to be in.
TEST_F(FindOnPath, SkipsEmptyAndRelativeElements) {
  write_script(root() / "tool", "");
  write_script(root() / "rel" / "tool", "");
  const fs::path absolute = write_script(root() / "abs" / "tool", "echo absolute\n");
  const fs::path before = fs::current_path();
  // The tools at the root and in rel become reachable through the empty, "." and "rel" elements
  // only from this directory. Both are therefore real matches that the search has to pass over.
  fs::current_path(root());
  set_env("PATH", ":rel:.:./rel:" + (root() / "abs").string());
  EXPECT_EQ(platform::find_on_path("tool"), absolute.string());
  // Running the bare name must pick the same file as find_on_path; only the one in abs prints
  // "absolute".
  auto run = platform::run_captured({"tool"});
  set_env("PATH", ":rel:.");
  EXPECT_EQ(platform::find_on_path("tool"), std::nullopt);
  auto missing = platform::run_captured({"tool"});
  // The current directory belongs to the whole process. It is restored before the ASSERT lines,
  // which would leave the test early and strand later tests in the sandbox.
  fs::current_path(before);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run.value().out, "absolute\n");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
}

TEST_F(FindOnPath, ResolveProgramMakesEveryProgramAbsolute) {
  const fs::path tool = write_script(root() / "bin" / "tool", "");
  set_env("PATH", (root() / "bin").string());
  EXPECT_EQ(platform::resolve_program("tool").value(), tool.string());
  EXPECT_EQ(platform::resolve_program("/bin/sh").value(), "/bin/sh");
  // A name with a slash skips PATH and is joined to the current directory. Nothing here creates
  // sub/cli, so resolving does not require the file to exist.
  EXPECT_EQ(platform::resolve_program("sub/cli").value(),
            (fs::current_path() / "sub/cli").string());
  EXPECT_EQ(platform::resolve_program("absent").error(), "No such file or directory");
  // Length 5 covers "to", the NUL and "ol".
  EXPECT_EQ(platform::resolve_program(std::string("to\0ol", 5)).error(), "Invalid argument");
  set_env("PATH", std::nullopt);  // the system's default directories
  EXPECT_EQ(platform::resolve_program("sh").value().front(), '/');
}

}  // namespace
}  // namespace velune
