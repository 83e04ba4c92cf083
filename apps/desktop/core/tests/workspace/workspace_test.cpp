#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "commands/command_table.hpp"
#include "support/test_env.hpp"
#include "workspace/workspace.hpp"

namespace velune {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

class Workspace : public testing::SandboxTest {
 protected:
  fs::path workspace_file() const { return data_dir() / "workspace.json"; }
  fs::path workspace() const { return root() / "ws"; }
  void use_workspace(const fs::path& dir) { ASSERT_TRUE(set_workspace_cwd(dir.string())); }
  std::vector<std::string> listing(std::optional<std::uint32_t> depth) {
    auto files = list_workspace_files(depth);
    EXPECT_TRUE(files) << files.error();
    return files ? files.value() : std::vector<std::string>{};
  }
};

TEST_F(Workspace, DefaultsToTheHomeDirectoryWithoutWritingIt) {
  write_file(home() / "notes.txt", "");
  EXPECT_EQ(resolve_workspace_cwd(), home().string());
  EXPECT_EQ(listing(std::nullopt), std::vector<std::string>{"notes.txt"});
  EXPECT_FALSE(fs::exists(workspace_file()));
}

TEST_F(Workspace, IgnoresAStoredValueThatIsNotATextCwd) {
  for (const char* content : {R"({"cwd": 42})", R"(["/srv"])", R"({"dir": "/srv"})", "{",
                              "\xEF\xBB\xBF{\"cwd\": \"/srv\"}"}) {
    write_file(workspace_file(), content);
    EXPECT_EQ(resolve_workspace_cwd(), home().string()) << content;
  }
}

TEST_F(Workspace, StoresTheTextVerbatimAsTheOnlyMember) {
  write_file(workspace_file(), R"({"cwd": "/old", "extra": true})");
  ASSERT_TRUE(set_workspace_cwd(" /srv/my proj/ "));
  EXPECT_EQ(read_file(workspace_file()), "{\n  \"cwd\": \" /srv/my proj/ \"\n}");
  EXPECT_EQ(resolve_workspace_cwd(), " /srv/my proj/ ");
  EXPECT_FALSE(fs::exists(data_dir() / "workspace.tmp"));
}

TEST_F(Workspace, AnEmptyOrMissingDirectoryIsStoredButCannotBeListed) {
  const std::pair<std::string, const char*> cases[] = {
      {"", "No such file or directory"},  // never read as the current directory
      {(root() / "absent").string(), "No such file or directory"},
      {write_file(root() / "plain", "").string(), "Not a directory"},
      {home().string() + std::string(1, '\0') + "/elsewhere", "Invalid argument"},  // not home
  };
  for (const auto& [dir, error] : cases) {
    ASSERT_TRUE(set_workspace_cwd(dir));
    EXPECT_EQ(resolve_workspace_cwd(), dir);
    auto files = list_workspace_files(std::nullopt);
    ASSERT_FALSE(files) << dir;
    EXPECT_EQ(files.error(), error);
  }
}

TEST_F(Workspace, AWriteFailureKeepsTheOldFile) {
  ASSERT_TRUE(set_workspace_cwd("/old"));
  fs::create_directories(data_dir() / "workspace.tmp");
  const Status status = set_workspace_cwd("/new");
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "Is a directory");
  EXPECT_EQ(resolve_workspace_cwd(), "/old");
}

// Every entry comes after the directory that holds it.
void expect_pre_order(const std::vector<std::string>& files) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto slash = files[i].rfind('/');
    if (slash == std::string::npos) continue;
    const auto parent =
        std::find(files.begin(), files.begin() + static_cast<long>(i), files[i].substr(0, slash));
    EXPECT_NE(parent, files.begin() + static_cast<long>(i)) << files[i];
  }
}

TEST_F(Workspace, ListsInPreOrderToTheDepthAndPrunesHiddenTargetAndNodeModules) {
  for (const char* file :
       {"a.txt", "docs/notes.txt", "docs/deep/deeper/deepest/f", ".git/config", ".env",
        "node_modules/x/y", "target/debug/z", "Target/z", "node_modules2/w", "src/.hidden/h"}) {
    write_file(workspace() / file, "");
  }
  fs::create_directory_symlink(workspace() / "docs", workspace() / "linked");
  use_workspace(workspace());

  const std::vector<std::string> depth2 = listing(std::nullopt);
  expect_pre_order(depth2);
  EXPECT_EQ(
      std::set<std::string>(depth2.begin(), depth2.end()),
      (std::set<std::string>{"a.txt", "docs", "docs/notes.txt", "docs/deep", "docs/deep/deeper",
                             "Target", "Target/z", "node_modules2", "node_modules2/w", "src",
                             "linked", "linked/notes.txt", "linked/deep", "linked/deep/deeper"}));
  EXPECT_EQ(depth2.size(), 14u);  // nothing twice

  const std::vector<std::string> depth0 = listing(0);
  EXPECT_EQ(std::set<std::string>(depth0.begin(), depth0.end()),
            (std::set<std::string>{"a.txt", "docs", "Target", "node_modules2", "src", "linked"}));
  const std::vector<std::string> depth3 = listing(3);
  EXPECT_NE(std::find(depth3.begin(), depth3.end(), "docs/deep/deeper/deepest"), depth3.end());
}

// Links are followed, but one leading back up the tree is listed without being walked again:
// two such links would otherwise double the listing at every level up to the depth asked.
TEST_F(Workspace, LinksBackUpTheTreeAreListedButNotWalkedAgain) {
  write_file(workspace() / "sub" / "f", "");
  fs::create_directory_symlink(workspace(), workspace() / "sub" / "up");
  fs::create_directory_symlink(workspace() / "sub", workspace() / "sub" / "self");
  use_workspace(workspace());
  const std::vector<std::string> deep = listing(4000000000u);
  EXPECT_EQ(std::set<std::string>(deep.begin(), deep.end()),
            (std::set<std::string>{"sub", "sub/f", "sub/up", "sub/self"}));
  EXPECT_EQ(deep.size(), 4u);
}

TEST_F(Workspace, ExaminesAtMost200EntriesPerDirectoryCountingSkippedOnes) {
  for (int i = 0; i < 150; ++i) write_file(workspace() / ("." + std::to_string(i)), "");
  for (int i = 0; i < 100; ++i) write_file(workspace() / ("f" + std::to_string(i)), "");
  for (int i = 0; i < 250; ++i) write_file(workspace() / "f0dir" / std::to_string(i), "");
  fs::remove(workspace() / "f0");
  use_workspace(workspace());

  // The first 200 entries in the order the system delivers them, as readdir sees it.
  std::vector<std::string> expected;
  int examined = 0;
  for (const auto& entry : fs::directory_iterator(workspace())) {
    if (examined++ == 200) break;
    const std::string name = entry.path().filename().string();
    if (name[0] == '.') continue;
    expected.push_back(name);
    if (name == "f0dir") {
      int inner = 0;
      for (const auto& child : fs::directory_iterator(entry.path())) {
        if (inner++ == 200) break;
        expected.push_back("f0dir/" + child.path().filename().string());
      }
    }
  }
  EXPECT_EQ(listing(std::nullopt), expected);
}

TEST_F(Workspace, ReplacesInvalidBytesInNames) {
  write_file(workspace() / "caf\xE9.txt", "");
  use_workspace(workspace());
  EXPECT_EQ(listing(std::nullopt), std::vector<std::string>{"caf\xEF\xBF\xBD.txt"});
}

// Builds a directory whose path is exactly `length` bytes long.
fs::path directory_of_length(const fs::path& base, std::size_t length) {
  fs::path dir = base;
  while (dir.string().size() < length) {
    const std::size_t room = length - dir.string().size() - 1;
    dir /= std::string(std::min<std::size_t>(room, 200), 'd');
  }
  fs::create_directories(dir);
  return dir;
}

// Creates nested directories below `dir` by file descriptor, so their full paths may exceed
// what the system accepts in one path.
void make_chain(const fs::path& dir, int levels, std::size_t name_length) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  const std::string name(name_length, 'n');
  for (int i = 0; i < levels; ++i) {
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
    const int inner = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(inner, 0);
    fd = inner;
  }
  ::close(fd);
}

struct UnopenableCase {
  const char* name;
  std::size_t workspace_length;
  int levels;
  bool fails;
};

class UnopenableDirectory : public Workspace,
                            public ::testing::WithParamInterface<UnopenableCase> {};

// A directory whose full path is longer than the system accepts cannot be opened, even by
// root, which permission bits would not stop.
TEST_P(UnopenableDirectory, FailsTheWholeListingOnlyWhenTheWalkOpensIt) {
  const auto& c = GetParam();
  const fs::path ws = directory_of_length(root() / "long", c.workspace_length);
  write_file(ws / "first", "");
  make_chain(ws, c.levels, 200);
  use_workspace(ws);
  auto files = list_workspace_files(std::nullopt);
  if (c.fails) {
    ASSERT_FALSE(files);
    EXPECT_EQ(files.error(), "File name too long");
  } else {
    ASSERT_TRUE(files) << files.error();
    EXPECT_EQ(files.value().size(), 4u);  // "first" and the three chain levels
  }
}

// With 200-byte names the directory at `levels` is the first whose path passes 4095 bytes.
INSTANTIATE_TEST_SUITE_P(Levels, UnopenableDirectory,
                         ::testing::Values(UnopenableCase{"level_1", 3900, 1, true},
                                           UnopenableCase{"level_2", 3700, 2, true},
                                           UnopenableCase{"level_3_never_opened", 3500, 3, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Workspace, AnUnreadableSubdirectoryFailsTheListingForOrdinaryUsers) {
  if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
  write_file(workspace() / "locked" / "secret", "");
  fs::permissions(workspace() / "locked", fs::perms::none);
  use_workspace(workspace());
  auto files = list_workspace_files(std::nullopt);
  fs::permissions(workspace() / "locked", fs::perms::owner_all);
  ASSERT_FALSE(files);
  EXPECT_EQ(files.error(), "Permission denied");
}

TEST_F(Workspace, CommandsAnswerTheStoredTextAndRefuseBadDepths) {
  NullEventSink events;
  AppHandle app{events, std::nullopt, std::nullopt, fs::path()};
  TerminalState terminal;
  CommandContext context{app, terminal};

  EXPECT_EQ(call_command(context, "set_workspace_cwd", json::object()).ok(), false);
  EXPECT_FALSE(fs::exists(workspace_file()));
  auto set = call_command(context, "set_workspace_cwd", {{"cwd", workspace().string()}});
  ASSERT_TRUE(set);
  EXPECT_EQ(set.value(), ordered_json(nullptr));
  EXPECT_EQ(call_command(context, "get_workspace_cwd", json::object()).value(),
            ordered_json(workspace().string()));

  write_file(workspace() / "x", "");
  EXPECT_EQ(call_command(context, "list_workspace_files", {{"depth", nullptr}}).value(),
            ordered_json::array({"x"}));
  for (const char* depth : {"-1", "2.5", "4294967296"}) {
    auto refused =
        call_command(context, "list_workspace_files", json{{"depth", json::parse(depth)}});
    ASSERT_FALSE(refused) << depth;
    EXPECT_NE(refused.error().find("depth"), std::string::npos);
  }
}

}  // namespace
}  // namespace velune
