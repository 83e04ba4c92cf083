// The Windows process backend against the fixture child, under Wine or on Windows.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/text.hpp"
#include "common/text_windows.hpp"
#include "platform/command_line.hpp"
#include "platform/process.hpp"
#include "platform/process_windows.hpp"
#include "support/wait.hpp"
#include "win_test_support.hpp"

namespace velune::platform {
namespace {

namespace fs = std::filesystem;
using testing::hex_of;
using testing::read_to_end;
using testing::ScopedWinEnv;
using testing::TempDir;
using testing::win_child_text;

// Arguments that the quoting must carry through unchanged; Wine forgives a badly quoted
// program path, so these travel as arguments.
const std::vector<std::string> kHardArguments = {
    "plain",
    "with space",
    "tab\there",
    "quote\"inside",
    "\"",
    "",
    "trailing\\",
    "trailing space\\",
    "\\\\server\\share\\",
    "a\\\\\"b",
    "back\\slash\\\\ \" mixed\\\\",
    "end quote\"",
    "new\nline",
    "ünïcødé 日本語",
};

// One line for each argument, in hex, so that a line break or quote inside an argument cannot be
// taken for the end of a line. The empty argument gives an empty line.
std::string expected_hex_lines(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& arg : args) out += hex_of(arg) + "\n";
  return out;
}

TEST(WindowsCommandLine, SplitsBackIntoTheSameArgumentsAsTheSystemReadsThem) {
  // The system reads the program's name by simpler rules than the arguments, so a path with a
  // space takes that place and the hard cases follow it.
  std::vector<std::string> argv{"C:\\Program Files\\x\\child.exe"};
  argv.insert(argv.end(), kHardArguments.begin(), kHardArguments.end());
  int count = 0;
  wchar_t** split = CommandLineToArgvW(utf8_to_wide(windows_command_line(argv)).c_str(), &count);
  ASSERT_NE(split, nullptr);
  // Has to hold before the loop, which uses the same index for both lists.
  ASSERT_EQ(count, static_cast<int>(argv.size()));
  for (int i = 0; i < count; ++i) EXPECT_EQ(wide_to_utf8(split[i]), argv[i]) << "argument " << i;
  // CommandLineToArgvW returns the array and its strings as one block, so one call frees them all.
  LocalFree(split);
}

TEST(WindowsCommandLine, QuotesOnlyWhatNeedsIt) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "plain"},           {"", "\"\""},
      {"a b", "\"a b\""},           {"a\\b", "a\\b"},
      {"a\\\"b", "\"a\\\\\\\"b\""}, {"dir\\ x\\", "\"dir\\ x\\\\\""},
  };
  for (const auto& [argument, quoted] : cases) EXPECT_EQ(quote_windows_argument(argument), quoted);
}

TEST(WindowsProcess, HardArgumentsReachTheChildUnchanged) {
  std::vector<std::string> argv{win_child_text(), "args"};
  argv.insert(argv.end(), kHardArguments.begin(), kHardArguments.end());
  auto run = run_captured(argv);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run.value().exit_code, 0) << run.value().err;
  // The child prints what it received, so this covers the whole way through the process start and
  // not only the quoting.
  EXPECT_EQ(run.value().out, expected_hex_lines(kHardArguments));
}

TEST(WindowsProcess, CapturesBothStreamsAndTheExitCode) {
  auto run = run_captured({win_child_text(), "exit", "3"});
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run.value().exit_code, 3);
  EXPECT_EQ(run.value().out, "out");
  EXPECT_EQ(run.value().err, "err");
}

TEST(WindowsProcess, AStartFailureCarriesTheSystemsWords) {
  // An unknown program, no program at all, and an argument with a NUL, which would end the command
  // line early if it were passed on.
  for (const std::vector<std::string>& argv :
       {std::vector<std::string>{"velune-no-such-program"}, std::vector<std::string>{},
        std::vector<std::string>{win_child_text(), std::string("a\0b", 3)}}) {
    auto run = run_captured(argv);
    ASSERT_FALSE(run);
    EXPECT_FALSE(run.error().empty());
  }
  // A program that exists still fails to start in a directory that does not.
  auto missing_dir = spawn_piped({{win_child_text(), "cwd"}, "C:\\velune-no-such-dir", {}});
  ASSERT_FALSE(missing_dir);
  EXPECT_FALSE(missing_dir.error().empty());
  // An empty directory is refused, unlike std::nullopt, which other tests here pass when they have
  // no directory to give.
  EXPECT_FALSE(spawn_piped({{win_child_text(), "cwd"}, "", {}}));
}

TEST(WindowsProcess, EnvironmentAdditionsAndDirectoryReachTheChild) {
  // Windows compares the names of variables without case, so the addition below must replace this
  // one. If both reached the child, it could see the old value.
  const ScopedWinEnv inherited(L"Quindo_Code_Entrypoint", L"inherited");
  const ScopedWinEnv kept(L"VELUNE_WIN_KEPT", L"kept");
  const TempDir dir(L" dir ünï");
  auto child = spawn_piped(
      {{win_child_text(), "env", "VELUNE_DESK", "QUINDO_CODE_ENTRYPOINT", "VELUNE_WIN_KEPT"},
       wide_to_utf8(dir.path().native()),
       {{"VELUNE_DESK", "1"}, {"QUINDO_CODE_ENTRYPOINT", "velune-desk"}}});
  ASSERT_TRUE(child) << child.error();
  // The output is read to its end before wait(): a child that fills its pipe stops until someone
  // reads, and waiting first could then last for ever.
  EXPECT_EQ(read_to_end(child.value().take_stdout()),
            "VELUNE_DESK=1\nQUINDO_CODE_ENTRYPOINT=velune-desk\nVELUNE_WIN_KEPT=kept\n");
  EXPECT_EQ(child.value().wait(), 0);

  auto cwd = spawn_piped({{win_child_text(), "cwd"}, wide_to_utf8(dir.path().native()), {}});
  ASSERT_TRUE(cwd) << cwd.error();
  const std::string printed = read_to_end(cwd.value().take_stdout());
  // Compared as paths after dropping the line break, since the name holds spaces and letters
  // outside ASCII that must survive both conversions.
  EXPECT_EQ(fs::path(utf8_to_wide(printed.substr(0, printed.find('\n')))), dir.path());
}

TEST(WindowsEnvironment, MergesWithoutCaseAndSortsAsTheSystemExpects) {
  // The length of 24 is given because the block is a row of NUL-ended entries. "=C:" is an entry
  // in which Windows keeps the current directory of a drive; its name starts with an equals sign,
  // so the first one in an entry does not always end the name.
  const std::wstring parent(L"b=2\0A=1\0=C:=C:\\x\0Path=p\0", 24);
  auto merged = merged_environment(parent, {{"B", "3"}, {"c", "4"}});
  ASSERT_TRUE(merged) << merged.error();
  // B=3 takes the place of b=2, c=4 falls between B and Path because the order ignores case, and a
  // further NUL ends the block: 28 characters of entries and that one make 29.
  EXPECT_EQ(merged.value(), std::wstring(L"=C:=C:\\x\0A=1\0B=3\0c=4\0Path=p\0\0", 29));
  // An equals sign in the name would move the border between name and value, an empty name has
  // nothing to look up, and a NUL would end the entry early.
  EXPECT_FALSE(merged_environment(parent, {{"A=B", "1"}}));
  EXPECT_FALSE(merged_environment(parent, {{"", "1"}}));
  EXPECT_FALSE(merged_environment(parent, {{"A", std::string("1\0", 2)}}));
}

TEST(WindowsProcess, KillEndsTheChildWithCodeOneAndWaitReturns) {
  auto child = spawn_piped({{win_child_text(), "sleep"}, std::nullopt, {}});
  ASSERT_TRUE(child) << child.error();
  child.value().kill();
  EXPECT_EQ(child.value().wait(), 1);
  child.value().kill();  // an ended child: nothing happens
  // The exit code can be asked for again and stays the same after a second kill().
  EXPECT_EQ(child.value().wait(), 1);
  // Its pipes now have no writer: end of stream at once.
  EXPECT_EQ(read_to_end(child.value().take_stdout()), "");
}

TEST(WindowsProcess, AChildInheritsNoHandleButItsOwnPipes) {
  // TRUE marks both ends of the pipe as inheritable, so a start that let through whatever is
  // inheritable would give them to the child.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  ASSERT_TRUE(CreatePipe(&read, &write, &inheritable, 0));
  const PipeEnd read_end(read);
  auto child = spawn_piped({{win_child_text(), "sleep"}, std::nullopt, {}});
  ASSERT_TRUE(child) << child.error();
  // Closed only now, so that it was open while the child started. It must be closed before the
  // read, which otherwise would wait for this process's own write end.
  CloseHandle(write);
  // Had the sleeping child inherited the write end, this read would wait for it.
  EXPECT_EQ(read_to_end(read_end), "");
  child.value().kill();
  child.value().wait();
}

TEST(WindowsProcess, ResolvesANameThroughPathAndPathext) {
  const TempDir bin;
  fs::copy_file(testing::win_child(), bin.path() / "velune-tool.exe");
  // The relative entry comes first and must not disturb the search; the tool lies in the second
  // one.
  const ScopedWinEnv path(L"PATH", L"relative;" + bin.path().native() + L";C:\\windows\\system32");
  // The name has no suffix, so the search has to add .exe from PATHEXT.
  auto found = resolve_program("velune-tool");
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(fs::path(utf8_to_wide(found.value())), bin.path() / "velune-tool.exe");
  EXPECT_FALSE(resolve_program("velune-no-such-tool"));
  // A name with a folder in it is not searched for: it is made absolute and returned, although
  // nothing here creates such a file.
  auto relative = resolve_program("sub\\x.exe");
  ASSERT_TRUE(relative);
  EXPECT_TRUE(fs::path(utf8_to_wide(relative.value())).is_absolute());
}

TEST(WindowsProcess, ABatchFileGetsNoArgumentThatCmdWouldReadAsSyntax) {
  const TempDir dir;
  const fs::path script = dir.path() / "tool.cmd";
  { std::ofstream(script) << "@echo %1\r\n"; }
  // cmd.exe reads the line once more by its own rules, in which these characters join commands,
  // expand variables or end a quoted part. Such arguments are refused, not escaped.
  for (const char* argument : {"a&calc", "%PATH%", "x|y", "q\"uote", "(x)", "!v!"}) {
    EXPECT_FALSE(run_captured({wide_to_utf8(script.native()), argument})) << argument;
  }
  // A plain argument still runs it (npm is npm.cmd on Windows).
  auto plain = run_captured({wide_to_utf8(script.native()), "plain"});
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(plain.value().out, "plain\r\n");
}

TEST(WindowsProcess, ABatchFileRunsThroughTheSystemsCmdWithoutAutoRun) {
  // /d skips the AutoRun commands, /v:OFF leaves exclamation marks alone, and with /s cmd.exe
  // removes just the first and the last quote of what follows /c. That is why a further pair
  // surrounds the whole command and the inner quotes survive.
  EXPECT_EQ(batch_command_line({"C:\\My Tools\\velune.cmd", "doctor", "a b"}),
            "cmd.exe /d /e:ON /v:OFF /s /c \"\"C:\\My Tools\\velune.cmd\" doctor \"a b\"\"");
  // Spaces in the script's folder and in an argument survive cmd.exe's reading of the line.
  const TempDir dir;
  fs::create_directories(dir.path() / "my tools");
  // %~1 drops the quotes around the first argument, while %2 prints the second as it came, which
  // shows that "c" was not quoted without need.
  const fs::path script = dir.path() / "my tools" / "tool.cmd";
  { std::ofstream(script) << "@echo [%~1] [%2]\r\n"; }
  auto run = run_captured({wide_to_utf8(script.native()), "a b", "c"});
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run.value().out, "[a b] [c]\r\n");
}

// A CLI installed by npm is a .cmd shim whose node.exe is its child: ending the shim must end
// that child too, or it runs on and holds the session's pipes (and their reader threads).
TEST(WindowsProcessTree, StoppingAShimEndsTheChildItStartedAndItsPipes) {
  const TempDir dir;
  const fs::path shim = dir.path() / "velune.cmd";
  { std::ofstream(shim) << "@\"" << win_child_text() << "\" pid\r\n"; }
  auto child = spawn_piped({{wide_to_utf8(shim.native())}, std::nullopt, {}});
  ASSERT_TRUE(child) << child.error();
  const PipeEnd out = child.value().take_stdout();
  // Read one byte at a time up to the line break, so that nothing after the process id is taken
  // from the pipe before the last check.
  std::string line;
  char c = 0;
  DWORD got = 0;
  while (ReadFile(out.native(), &c, 1, &got, nullptr) && got == 1 && c != '\n') line += c;
  const DWORD pid = static_cast<DWORD>(std::stoul(line));
  // Opened while the child still runs. The handle keeps referring to that process even if its id
  // is given to another later; SYNCHRONIZE is the right needed to wait for it.
  const HANDLE grandchild = OpenProcess(SYNCHRONIZE, FALSE, pid);
  ASSERT_NE(grandchild, nullptr) << "the shim's child " << pid << " is not running";

  child.value().kill();
  child.value().wait();
  // Waits up to 30 seconds, because the process may need a moment to go after it has been ended.
  EXPECT_EQ(WaitForSingleObject(grandchild, 30000), WAIT_OBJECT_0)
      << "the shim's child outlived it";
  CloseHandle(grandchild);
  // The read comes to an end only when the last writer has closed the pipe, so it also shows that
  // no other process kept a copy.
  EXPECT_EQ(read_to_end(out), "") << "nothing holds the output pipe any more";
}

TEST(WindowsProcessTree, ACapturedRunEndsWhatItsChildLeftRunning) {
  const TempDir dir;
  const fs::path shim = dir.path() / "velune.cmd";
  // The child it starts keeps the run's pipes and never ends; the shim itself ends at once.
  { std::ofstream(shim) << "@start /b \"\" \"" << win_child_text() << "\" pid\r\n@echo done\r\n"; }
  // The output ends only when its last writer is gone, so the run can return just because the
  // child left behind was ended too.
  auto run = run_captured({wide_to_utf8(shim.native())});
  ASSERT_TRUE(run) << run.error();
  // Searched for and not compared as a whole, since the child may have printed its process id into
  // the same output.
  EXPECT_NE(run.value().out.find("done"), std::string::npos) << run.value().out;
  // The code is that of the shim, not that of the child which was ended by force.
  EXPECT_EQ(run.value().exit_code, 0);
}

// find_on_path shows the program that would run: the same search, never the current directory.
TEST(WindowsFindOnPath, FindsWhatWouldRunThroughPathAndPathext) {
  const TempDir first;
  const TempDir second;
  const TempDir here;
  fs::copy_file(testing::win_child(), second.path() / "velune-tool.exe");
  { std::ofstream(first.path() / "velune-tool.cmd") << "@echo first\r\n"; }
  fs::copy_file(testing::win_child(), here.path() / "velune-here.exe");
  const ScopedWinEnv path(L"PATH", L"relative;" + first.path().native() + L";" +
                                       second.path().native() + L";C:\\windows\\system32");
  // Set here so that .EXE comes before .CMD whatever the machine has. The .cmd in the first folder
  // must still win over the .exe in the second, which shows that folders are tried one after
  // another with all the suffixes.
  const ScopedWinEnv pathext(L"PATHEXT", L".EXE;.CMD");
  wchar_t previous[MAX_PATH];
  // The current directory belongs to the whole process, so it is noted here for the later tests.
  GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(here.path().c_str()));

  struct Case {
    const char* name;
    std::optional<fs::path> found;
  };
  // The last two names carry a folder or a drive, so they are not names to look up on the path,
  // even though velune-tool itself exists there.
  const Case cases[] = {
      // PATH order first, then PATHEXT order within a directory.
      {"velune-tool", first.path() / "velune-tool.cmd"},
      {"velune-tool.exe", second.path() / "velune-tool.exe"},
      {"velune-here", std::nullopt},  // only in the current directory
      {"velune-missing", std::nullopt},
      {"", std::nullopt},
      {"sub\\velune-tool", std::nullopt},
      {"C:velune-tool", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto found = find_on_path(c.name);
    if (!c.found) {
      EXPECT_EQ(found, std::nullopt) << c.name;
      continue;
    }
    ASSERT_TRUE(found) << c.name;
    // The suffix is PATHEXT's, in its case ("velune-tool.CMD"): the same file.
    const std::wstring shown = utf8_to_wide(*found);
    // TRUE ignores case and -1 says that the strings end with a NUL. A plain comparison would fail
    // where only the case of the suffix differs.
    EXPECT_EQ(CompareStringOrdinal(shown.c_str(), -1, c.found->c_str(), -1, TRUE), CSTR_EQUAL)
        << c.name << ": " << *found;
    // The program that runs is the one shown.
    auto resolved = resolve_program(c.name);
    // resolve_program is what a start uses, so the two searches must not drift apart.
    ASSERT_TRUE(resolved) << c.name;
    EXPECT_EQ(resolved.value(), *found) << c.name;
  }
  // Put back before `here` is removed at the end of the test, since Windows does not delete the
  // current directory of a process.
  SetCurrentDirectoryW(previous);
}

TEST(WindowsFindOnPath, FindsTheSystemsOwnPrograms) {
  // Uses the PATH and PATHEXT of the machine, without the overrides of the test above.
  const auto found = find_on_path("cmd");
  ASSERT_TRUE(found);
  EXPECT_TRUE(fs::is_regular_file(fs::path(utf8_to_wide(*found)))) << *found;
}

TEST(WindowsProcess, ADetachedChildRunsOnItsOwn) {
  const TempDir dir;
  const fs::path marker = dir.path() / "touched by child";
  ASSERT_TRUE(launch_detached({win_child_text(), "touch", wide_to_utf8(marker.native())}));
  // A detached child leaves nothing to wait on, so the file it creates is the sign that it ran.
  // The space in the file's name checks the quoting on this way of starting too.
  EXPECT_TRUE(testing::eventually([&] { return fs::exists(marker); }));
  // Being detached does not hide a failure to start.
  EXPECT_FALSE(launch_detached({"velune-no-such-program"}));
}

}  // namespace
}  // namespace velune::platform
