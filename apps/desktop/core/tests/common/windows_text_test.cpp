// Windows only: text at the Win32 boundary and files through the Win32 calls.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "common/file_io.hpp"
#include "common/text.hpp"
#include "common/text_windows.hpp"
#include "support/test_env.hpp"

namespace velune {
namespace {

TEST(WideText, ConvertsBothWaysAndReplacesWhatIsNotValid) {
  struct Case {
    std::string utf8;
    std::wstring wide;
  };
  // These pairs must survive both directions. The last is U+1F600: less 0x10000 it leaves 0xF600,
  // whose upper ten bits 0x3D give D83D and whose lower ten bits 0x200 give DE00.
  const std::vector<Case> cases = {
      {"", L""},
      {"plain", L"plain"},
      {"服务器 ok", L"\u670D\u52A1\u5668 ok"},
      {"\xF0\x9F\x98\x80", L"\xD83D\xDE00"},  // outside the BMP: a surrogate pair
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_to_wide(c.utf8), c.wide) << c.utf8;
    EXPECT_EQ(wide_to_utf8(c.wide), c.utf8) << c.utf8;
  }
  // The literal is split because a hex escape takes as many hex digits as follow, and b is one of
  // them.
  EXPECT_EQ(utf8_to_wide("a\xFF"
                         "b"),
            L"a\xFFFD"
            L"b");
  // A high surrogate needs a low one right after it. Here b follows, so only the surrogate is
  // replaced and b is kept.
  EXPECT_EQ(wide_to_utf8(std::wstring(L"a\xD800"
                                      L"b")),
            "a\xEF\xBF\xBD"
            "b");                                                    // lone high
  EXPECT_EQ(wide_to_utf8(std::wstring(L"\xDC00")), "\xEF\xBF\xBD");  // lone low
}

TEST(WideText, SystemErrorsHaveWords) {
  EXPECT_FALSE(win32_error_text(ERROR_FILE_NOT_FOUND).empty());
  // For a number without a system message the text must begin with the fallback words: find gives
  // 0 only for a match at the very start.
  EXPECT_EQ(win32_error_text(0xDEADBEEF).find("Windows error"), 0u);
}

class WindowsFiles : public testing::SandboxTest {};

// Names in the directory other than the files the test made itself.
std::vector<std::string> strays(const std::filesystem::path& dir,
                                std::initializer_list<std::string> expected) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    // Names are compared as UTF-8 taken from the wide form, so names outside the system code page
    // come through intact.
    const std::string name = wide_to_utf8(entry.path().filename().wstring());
    if (std::find(expected.begin(), expected.end(), name) == expected.end()) found.push_back(name);
  }
  return found;
}

TEST_F(WindowsFiles, ReadAndReplaceWithTheLinuxBuildsWords) {
  const auto file = root() / "目录" / "file.json";
  // The first write has to create the directory as well; the second meets an existing file and
  // must replace it.
  ASSERT_TRUE(write_file_durably(file, "one"));
  ASSERT_TRUE(write_file_durably(file, "two"));
  EXPECT_EQ(read_file_bytes(file), "two");
  EXPECT_EQ(strays(root() / "目录", {"file.json"}), std::vector<std::string>{});

  const auto missing = read_regular_file(root() / "missing");
  ASSERT_FALSE(missing);
  // The Win32 calls fail with codes of their own, yet the user is to read the same words as for
  // the matching errno.
  EXPECT_EQ(missing.error(), os_error_text(ENOENT));
  const auto directory = read_regular_file(root());
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error(), os_error_text(EISDIR));
}

TEST_F(WindowsFiles, AnotherWritersTemporaryFileIsNeitherWrittenThroughNorRemoved) {
  const auto dir = root() / "cfg";
  const auto file = dir / "a.json";
  // What a writer busy at the same moment holds, at the name this one would start from.
  const auto busy = dir / "a.tmp";
  write_file(busy, "theirs");
  const auto busy_unique = dir / "a.tmp.AbCd1234";
  write_file(busy_unique, "theirs too");
  // Both names are taken, so the write has to find a free one and clear only that one away.
  ASSERT_TRUE(write_file_durably(file, "fresh"));
  EXPECT_EQ(read_file_bytes(file), "fresh");
  EXPECT_EQ(read_file_bytes(busy), "theirs");
  EXPECT_EQ(read_file_bytes(busy_unique), "theirs too");
  EXPECT_EQ(strays(dir, {"a.json", "a.tmp", "a.tmp.AbCd1234"}), std::vector<std::string>{});
}

TEST_F(WindowsFiles, AWriteMadeOnlyWhileTheFileIsUnchangedSeesAnotherWritersChange) {
  const auto file = root() / "cfg" / "s.json";
  write_file(file, "first");
  auto read = read_file_snapshot(file);
  ASSERT_TRUE(read);
  // The new content is as long as the old, five bytes, so the size alone cannot give the change
  // away.
  write_file(file, "other");  // another writer, in between
  auto replaced = replace_file_if_unchanged(file, "mine", read.value());
  // Two answers are nested here: the outer one says whether the call worked, the inner one whether
  // the file was replaced. A file that changed in between is no error, only a false.
  ASSERT_TRUE(replaced);
  EXPECT_FALSE(replaced.value());
  EXPECT_EQ(read_file_bytes(file), "other");
  // The old snapshot no longer matches the file, so a retry has to start from a new one.
  auto again = read_file_snapshot(file);
  ASSERT_TRUE(again);
  replaced = replace_file_if_unchanged(file, "mine", again.value());
  ASSERT_TRUE(replaced);
  EXPECT_TRUE(replaced.value());
  EXPECT_EQ(read_file_bytes(file), "mine");
  // The declined attempt must leave no temporary file behind either.
  EXPECT_EQ(strays(root() / "cfg", {"s.json"}), std::vector<std::string>{});
}

}  // namespace
}  // namespace velune
