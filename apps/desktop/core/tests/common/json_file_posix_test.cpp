// JSON file cases that need POSIX files and the system's own words: FIFOs, links, modes and
// owners, and the texts of failed system calls.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "common/json_file.hpp"
#include "support/test_env.hpp"

namespace velune {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

class JsonFile : public testing::SandboxTest {};
// GoogleTest rejects one suite name used with two fixture classes in the same program. This name
// therefore differs from WriteJsonFile in json_file_test.cpp, which matters if both are linked
// together.
class PosixWriteJsonFile : public testing::SandboxTest {};

// Nothing is returned whatever the cause; read_json_file_checked is the variant that gives the
// reason.
TEST_F(JsonFile, ReadGivesNothingForMissingFilesDirectoriesAndFifos) {
  EXPECT_EQ(read_json_file(root() / "missing.json"), std::nullopt);
  fs::create_directories(root() / "dir.json");
  EXPECT_EQ(read_json_file(root() / "dir.json"), std::nullopt);
  ASSERT_EQ(::mkfifo((root() / "fifo.json").c_str(), 0600), 0);
  EXPECT_EQ(read_json_file(root() / "fifo.json"), std::nullopt);  // without waiting for a writer
}

TEST_F(PosixWriteJsonFile, FailureLeavesTheOldFileByteForByteAndReportsTheSystemError) {
  const fs::path file = write_file(root() / "settings.json", "{ \"kept\": true }");
  // The temporary sibling cannot be opened for writing (this stops root too).
  fs::create_directories(root() / "settings.tmp");
  // The new text goes to settings.tmp first, so the failure comes before settings.json is touched,
  // and the error is the system's text for opening a directory to write.
  const Status written = write_json_file(file, json{{"x", 1}});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Is a directory");
  EXPECT_EQ(read_file(file), "{ \"kept\": true }");
}

TEST_F(JsonFile, CheckedReadSaysWhyAFileCannotBeUsed) {
  fs::create_directories(root() / "dir.json");
  ASSERT_EQ(::mkfifo((root() / "fifo.json").c_str(), 0600), 0);
  // The link itself exists but its target does not, so the expected reason shows that reading
  // follows links.
  fs::create_symlink(root() / "nowhere", root() / "dangling.json");
  write_file(root() / "bom.json", "\xEF\xBB\xBF{}");
  write_file(root() / "deep.json", std::string(100000, '[') + std::string(100000, ']'));
  // In UTF-8 the byte E9 opens a three-byte sequence, and the quote after it cannot continue one,
  // so the text is invalid.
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

TEST_F(PosixWriteJsonFile, NeverWritesThroughALinkOrAFilePlantedAtTheTemporaryName) {
  const fs::path file = root() / "settings.json";
  const fs::path temp = root() / "settings.tmp";
  const fs::path victim = write_file(root() / "victim", "precious");
  // Each plant catches a different mistake. Opening the temporary name through the symbolic link,
  // or truncating the hard link in place, would overwrite the victim; following the dangling link
  // would create made-by-us.
  const std::pair<const char*, std::function<void()>> plants[] = {
      {"symbolic link", [&] { fs::create_symlink(victim, temp); }},
      {"hard link", [&] { fs::create_hard_link(victim, temp); }},
      {"dangling link", [&] { fs::create_symlink(root() / "made-by-us", temp); }},
  };
  int n = 0;
  for (const auto& [name, plant] : plants) {
    SCOPED_TRACE(name);
    // Creating a link fails if the name is taken, so each round relies on the previous write
    // having left the temporary name free.
    plant();
    ASSERT_TRUE(write_json_file(file, json{{"n", ++n}}));
    EXPECT_EQ(read_file(victim), "precious");
    EXPECT_FALSE(fs::exists(root() / "made-by-us"));
    // The number grows with each round, so text left by an earlier round cannot pass for this
    // one's.
    EXPECT_EQ(read_file(file), "{\n  \"n\": " + std::to_string(n) + "\n}");
    // symlink_status looks at the link itself. A plain exists() follows it and would report a
    // leftover dangling link as absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));
  }
}

TEST_F(PosixWriteJsonFile, ARewrittenFileKeepsItsModeAndOwner) {
  const fs::path file = root() / "settings.json";
  for (const mode_t mode : {0600, 0640, 0604, 0755}) {
    write_file(file, "{}");
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    // The content arrives through a new sibling file, which would get default permissions unless
    // the old file's mode were carried over.
    ASSERT_TRUE(write_json_file(file, json{{"m", mode}}));
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(info.st_mode & 07777, mode) << std::oct << mode;
  }
  // The skip comes after the mode checks, so those still run for an ordinary user.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  // Any owner other than root will do: a file newly made by this process would belong to user 0,
  // and the checks below would notice.
  ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
  ASSERT_TRUE(write_json_file(file, json{{"owner", "kept"}}));
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_EQ(info.st_gid, 65534u);
}

TEST_F(PosixWriteJsonFile, FailsWhenTheDirectoryCannotBeCreated) {
  write_file(root() / "blocker", "a file, not a directory");
  // A regular file stands where a directory is needed, so nothing can be created beneath it, not
  // even by root.
  const Status written =
      write_json_file(root() / "blocker" / "x" / "settings.json", json::object());
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Not a directory");
}

}  // namespace
}  // namespace velune
