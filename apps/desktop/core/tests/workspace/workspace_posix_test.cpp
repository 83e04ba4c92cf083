// Workspace cases that need POSIX files and the system's own words: links, names that are not
// UTF-8, paths longer than the system takes, permission bits, and failed system calls.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "support/in_child_posix.hpp"
#include "workspace/workspace_fixture.hpp"
#include "workspace/workspace_walk.hpp"

namespace velune {
namespace {

// A stored directory may have gone since it was stored (or the file was edited by hand).
TEST_F(Workspace, AStoredDirectoryThatIsNotThereCannotBeListed) {
  const std::pair<std::string, const char*> cases[] = {
      {"", "No such file or directory"},  // never read as the current directory
      {(root() / "absent").string(), "No such file or directory"},
      {write_file(root() / "plain", "").string(), "Not a directory"},
      {home().string() + std::string(1, '\0') + "/elsewhere", "Invalid argument"},  // not home
  };
  for (const auto& [dir, error] : cases) {
    store_workspace(dir);
    EXPECT_EQ(resolve_workspace_cwd(), dir);
    auto files = list_workspace_files(std::nullopt);
    ASSERT_FALSE(files) << dir;
    EXPECT_EQ(files.error(), error);
  }
}

TEST_F(Workspace, AWriteFailureKeepsTheOldFile) {
  ASSERT_TRUE(set_workspace_cwd(root().string()));
  // A child whose writes stop after 4 bytes (this stops root too).
  const auto answer =
      testing::run_in_child([] { return testing::limit_file_size(4); },
                            [this] {
                              const Status status = set_workspace_cwd(home().string());
                              return status ? std::string("written") : status.error();
                            });
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, "File too large");
  EXPECT_EQ(resolve_workspace_cwd(), root().string());
  EXPECT_EQ(testing::names_in(data_dir()), std::vector<std::string>{"workspace.json"});
}

// Only the exact names are pruned: a case-sensitive file system can hold both.
TEST_F(Workspace, PrunesTargetAndNodeModulesByTheirExactNames) {
  write_tree({"target/z", "Target/z", "node_modules/y", "Node_Modules/y"});
  use_workspace(workspace());
  const std::vector<std::string> files = listing(std::nullopt);
  EXPECT_EQ(std::set<std::string>(files.begin(), files.end()),
            (std::set<std::string>{"Target", "Target/z", "Node_Modules", "Node_Modules/y"}));
}

TEST_F(Workspace, FollowsLinksToDirectories) {
  write_tree({"docs/notes.txt", "docs/deep/deeper/deepest/f"});
  fs::create_directory_symlink(workspace() / "docs", workspace() / "linked");
  use_workspace(workspace());
  const std::vector<std::string> files = listing(std::nullopt);
  expect_pre_order(files);
  EXPECT_EQ(
      std::set<std::string>(files.begin(), files.end()),
      (std::set<std::string>{"docs", "docs/notes.txt", "docs/deep", "docs/deep/deeper", "linked",
                             "linked/notes.txt", "linked/deep", "linked/deep/deeper"}));
  EXPECT_EQ(files.size(), 8u);  // nothing twice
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
  std::size_t listed;  // "first" and the chain's levels down to the first that cannot be opened
};

class UnopenableDirectory : public Workspace,
                            public ::testing::WithParamInterface<UnopenableCase> {};

// A directory whose full path is longer than the system accepts cannot be opened, even by
// root, which permission bits would not stop: it is listed, and the walk goes on without it.
TEST_P(UnopenableDirectory, IsListedWithoutEnteringIt) {
  const auto& c = GetParam();
  const fs::path ws = directory_of_length(root() / "long", c.workspace_length);
  write_file(ws / "first", "");
  make_chain(ws, c.levels, 200);
  use_workspace(ws);
  auto files = list_workspace_files(std::nullopt);
  ASSERT_TRUE(files) << files.error();
  EXPECT_EQ(files.value().size(), c.listed);
}

// With 200-byte names the directory at `levels` is the first whose path passes 4095 bytes.
INSTANTIATE_TEST_SUITE_P(Levels, UnopenableDirectory,
                         ::testing::Values(UnopenableCase{"level_1", 3900, 1, 2},
                                           UnopenableCase{"level_2", 3700, 2, 3},
                                           UnopenableCase{"level_3_never_opened", 3500, 3, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

// Run as "nobody" in a child (the tests run as root, whom permission bits do not stop): a
// folder the walk may not open is listed and not entered, at any level; only a workspace that
// cannot be read fails the listing.
TEST_F(Workspace, AnUnreadableSubdirectoryIsListedWithoutEnteringIt) {
  const fs::path open_dir = root() / "shared";
  write_file(open_dir / "ws" / "a.txt", "");
  write_file(open_dir / "ws" / "locked" / "secret", "");
  write_file(open_dir / "ws" / "docs" / "deep" / "note", "");
  write_file(open_dir / "ws" / "docs" / "closed" / "hidden", "");
  write_file(open_dir / "closed-ws" / "x", "");
  // Everyone may pass through and read, but the two "closed" folders and "locked" deny it.
  for (const auto& entry : fs::recursive_directory_iterator(root())) {
    fs::permissions(entry.path(), entry.is_directory() ? fs::perms(0755) : fs::perms(0644));
  }
  fs::permissions(root(), fs::perms(0755));
  for (const char* closed : {"ws/locked", "ws/docs/closed", "closed-ws"}) {
    fs::permissions(open_dir / closed, fs::perms::owner_all);
  }
  // The walk behind list_workspace_files, at its default depth (the stored workspace belongs
  // to root, whose data folder "nobody" may not use).
  const auto list_as_nobody = [&](const fs::path& workspace) {
    return testing::run_in_child(testing::become_nobody, [&] {
      WorkspaceWalk walk{2, {}, {}, {}};
      if (auto walked = walk_workspace(workspace.string(), "", 0, walk); !walked) {
        return "error: " + walked.error();
      }
      std::set<std::string> sorted(walk.listing.begin(), walk.listing.end());
      std::string out;
      for (const auto& file : sorted) out += file + "\n";
      return out;
    });
  };
  const auto listed = list_as_nobody(open_dir / "ws");
  ASSERT_TRUE(listed) << "could not run as nobody";
  EXPECT_EQ(*listed, "a.txt\ndocs\ndocs/closed\ndocs/deep\ndocs/deep/note\nlocked\n");
  EXPECT_EQ(list_as_nobody(open_dir / "closed-ws"), "error: Permission denied");
}

}  // namespace
}  // namespace velune
