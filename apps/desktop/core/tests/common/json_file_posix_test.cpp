// JSON file cases that need POSIX files and the system's own words: FIFOs, links, modes and
// owners, and the texts of failed system calls.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "common/json_file.hpp"
#include "support/in_child_posix.hpp"
#include "support/test_env.hpp"

namespace velune {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

class JsonFile : public testing::SandboxTest {};
class PosixWriteJsonFile : public testing::SandboxTest {};

// Three different obstacles give the same empty result here; a caller that needs the reason uses
// read_json_file_checked.
TEST_F(JsonFile, ReadGivesNothingForMissingFilesDirectoriesAndFifos) {
  EXPECT_EQ(read_json_file(root() / "missing.json"), std::nullopt);
  fs::create_directories(root() / "dir.json");
  EXPECT_EQ(read_json_file(root() / "dir.json"), std::nullopt);
  ASSERT_EQ(::mkfifo((root() / "fifo.json").c_str(), 0600), 0);
  EXPECT_EQ(read_json_file(root() / "fifo.json"), std::nullopt);  // without waiting for a writer
}

TEST_F(PosixWriteJsonFile, FailureLeavesTheOldFileByteForByteAndNoTemporaryFile) {
  const fs::path file = write_file(root() / "cfg" / "settings.json", "{ \"kept\": true }");
  // A child whose writes stop after 4 bytes (this stops root too).
  const auto answer =
      testing::run_in_child([] { return testing::limit_file_size(4); },
                            [&] {
                              // In the indented layout this document takes 12 bytes, so the limit
                              // of 4 stops the write part way. The child answers with text, so
                              // success is turned into a word that cannot be mistaken for a system
                              // message.
                              const Status written = write_json_file(file, json{{"x", 1}});
                              return written ? std::string("written") : written.error();
                            });
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, "File too large");
  // The old bytes survive only if the new ones go to another name first, and the directory listing
  // then shows that this half-written file was cleared away.
  EXPECT_EQ(read_file(file), "{ \"kept\": true }");
  EXPECT_EQ(testing::names_in(root() / "cfg"), std::vector<std::string>{"settings.json"});
}

TEST_F(JsonFile, CheckedReadSaysWhyAFileCannotBeUsed) {
  fs::create_directories(root() / "dir.json");
  ASSERT_EQ(::mkfifo((root() / "fifo.json").c_str(), 0600), 0);
  // The link itself exists. The read follows it, so the reason is the missing target.
  fs::create_symlink(root() / "nowhere", root() / "dangling.json");
  write_file(root() / "bom.json", "\xEF\xBB\xBF{}");
  // Far past the limit of 256 levels: a parser that recursed once per bracket without a bound
  // could run out of stack here instead of returning an error.
  write_file(root() / "deep.json", std::string(100000, '[') + std::string(100000, ']'));
  // In UTF-8 the byte E9 opens a three-byte sequence, but a quote follows it, so the text is
  // ill-formed although it is fine Latin-1.
  write_file(root() / "latin1.json", "\"caf\xE9\"");
  write_file(root() / "broken.json", "{");
  const std::pair<const char*, std::string> cases[] = {
      {"dir.json", "Is a directory"},
      {"fifo.json", "不是普通文件，而是命名管道（FIFO）"},
      {"dangling.json", "No such file or directory"},
      {"bom.json", "文件以字节顺序标记（BOM）开头"},
      {"deep.json", "JSON 嵌套超过 256 层"},
      {"latin1.json", "文件不是有效的 UTF-8 文本"},
      {"broken.json", "文件不是有效的 JSON"},
  };
  for (const auto& [name, reason] : cases) {
    const auto read = read_json_file_checked(root() / name);
    ASSERT_FALSE(read) << name;
    EXPECT_EQ(read.error(), reason) << name;
  }
}

// A temporary name may already be taken by a link or by another writer's file. The write must
// still succeed under some other name, leaving both the planted entry and whatever it points to
// untouched.
TEST_F(PosixWriteJsonFile, NeverWritesThroughNorRemovesWhatOthersPlantedAtTemporaryNames) {
  const fs::path file = root() / "settings.json";
  const fs::path victim = write_file(root() / "victim", "precious");
  const std::pair<const char*, std::function<void(const fs::path&)>> plants[] = {
      {"symbolic link", [&](const fs::path& at) { fs::create_symlink(victim, at); }},
      {"hard link", [&](const fs::path& at) { fs::create_hard_link(victim, at); }},
      {"dangling link", [&](const fs::path& at) { fs::create_symlink(root() / "made-by-us", at); }},
      {"busy writer's file", [&](const fs::path& at) { write_file(at, "half"); }},
  };
  int n = 0;
  for (const auto& [name, plant] : plants) {
    SCOPED_TRACE(name);
    // Even rounds plant at the name with a suffix, odd rounds at the plain one: the symbolic and
    // dangling links land on settings.tmp.Ab3dE6gH, the hard link and the busy file on
    // settings.tmp. The counter is raised only in the write below, so the files hold 1 to 4.
    const fs::path at = root() / ("settings.tmp" + std::string(n % 2 ? "" : ".Ab3dE6gH"));
    plant(at);
    ASSERT_TRUE(write_json_file(file, json{{"n", ++n}}));
    EXPECT_EQ(read_file(victim), "precious");
    // Creating a file through the dangling link would bring its target into being.
    EXPECT_FALSE(fs::exists(root() / "made-by-us"));
    EXPECT_EQ(read_file(file), "{\n  \"n\": " + std::to_string(n) + "\n}");
    // The status of the link itself is asked for, because a plain exists follows links and would
    // report the dangling one as gone.
    EXPECT_TRUE(fs::exists(fs::symlink_status(at)));  // not ours to remove
    // The names repeat every second round, and creating a link fails where an entry already
    // stands.
    fs::remove(at);
  }
}

TEST_F(PosixWriteJsonFile, ALinkedFileIsWrittenThroughInItsOwnDirectory) {
  const fs::path real_dir = root() / "dotfiles" / "velune";
  const fs::path real = write_file(real_dir / "settings.json", "{}");
  // A mode set by hand, so the check further down can tell a kept mode from whatever a newly
  // created file would get.
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  fs::create_directories(root() / "cfg");
  const fs::path link = root() / "cfg" / "settings.json";
  // A relative target counts from the directory of the link, here cfg, and not from the working
  // directory of the process.
  fs::create_symlink("../dotfiles/velune/settings.json", link);  // relative, as managers make
  const fs::path chained = root() / "cfg" / "chained.json";
  // Two hops lead to the real file. A write that resolved only the first would replace the inner
  // link with a regular file.
  fs::create_symlink(link, chained);

  ASSERT_TRUE(write_json_file(link, json{{"n", 1}}));
  ASSERT_TRUE(write_json_file(chained, json{{"n", 2}}));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::is_symlink(chained));
  EXPECT_EQ(read_file(real), "{\n  \"n\": 2\n}");
  EXPECT_EQ(fs::status(real).permissions(), fs::perms(0640));
  // Neither directory keeps a temporary file, and the listing of cfg shows that the links are
  // still its only entries.
  EXPECT_EQ(testing::names_in(real_dir), std::vector<std::string>{"settings.json"});
  EXPECT_EQ(testing::names_in(root() / "cfg"),
            (std::vector<std::string>{"chained.json", "settings.json"}));

  // A link into a directory that is not there: nothing is made anywhere.
  const fs::path lost = root() / "cfg" / "lost.json";
  fs::create_symlink(root() / "gone" / "lost.json", lost);
  const Status refused = write_json_file(lost, json{{"n", 3}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), lost.string() + " 是指向 " + (root() / "gone" / "lost.json").string() +
                                 " 的链接，而该文件所在的目录不存在");
  EXPECT_FALSE(fs::exists(root() / "gone"));
  // A loop of links is the system's own refusal.
  fs::create_symlink(root() / "cfg" / "b.json", root() / "cfg" / "a.json");
  // The two links point at each other, so following them never reaches a file and the system gives
  // up with its own error.
  fs::create_symlink(root() / "cfg" / "a.json", root() / "cfg" / "b.json");
  const Status looped = write_json_file(root() / "cfg" / "a.json", json::object());
  ASSERT_FALSE(looped);
  EXPECT_EQ(looped.error(), "Too many levels of symbolic links");
}

TEST_F(PosixWriteJsonFile, ARewrittenFileKeepsItsModeAndOwner) {
  const fs::path file = root() / "settings.json";
  for (const mode_t mode : {0600, 0640, 0604, 0755}) {
    write_file(file, "{}");
    // The mode is set after the file is made, because the mode given at creation is narrowed by
    // the process umask.
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    ASSERT_TRUE(write_json_file(file, json{{"m", mode}}));
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also holds and keeps the permission bits with
    // setuid, setgid and sticky.
    EXPECT_EQ(info.st_mode & 07777, mode) << std::oct << mode;
  }
  // Without root the test ends here and is reported as skipped, although the mode checks above
  // have already run.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  // The test runs as root at this point, so a replacement file would belong to root unless the
  // write hands it over to the former owner and group.
  ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
  ASSERT_TRUE(write_json_file(file, json{{"owner", "kept"}}));
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_EQ(info.st_gid, 65534u);
}

TEST_F(PosixWriteJsonFile, FailsWhenTheDirectoryCannotBeCreated) {
  // A regular file stands where a parent directory is needed, so creating the directories below it
  // fails with ENOTDIR, for root as well.
  write_file(root() / "blocker", "a file, not a directory");
  const Status written =
      write_json_file(root() / "blocker" / "x" / "settings.json", json::object());
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Not a directory");
}

}  // namespace
}  // namespace velune
