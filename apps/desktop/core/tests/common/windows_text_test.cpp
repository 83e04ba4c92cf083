// Windows only: text at the Win32 boundary and files through the Win32 calls.
#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>

#include "common/file_io.hpp"
#include "common/text.hpp"
#include "support/test_env.hpp"

namespace velune {
namespace {

TEST(WideText, ConvertsBothWaysAndReplacesWhatIsNotValid) {
  struct Case {
    std::string utf8;
    std::wstring wide;
  };
  const std::vector<Case> cases = {
      {"", L""},
      {"plain", L"plain"},
      {"服务器 ok", L"\u670D\u52A1\u5668 ok"},
      {"\xF0\x9F\x98\x80", L"\xD83D\xDE00"},  // outside the BMP: a surrogate pair
  };
  // Valid text must survive both directions unchanged; only the invalid inputs below lose
  // information.
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_to_wide(c.utf8), c.wide) << c.utf8;
    EXPECT_EQ(wide_to_utf8(c.wide), c.utf8) << c.utf8;
  }
  // The literals are split because a hex escape takes every hex digit that follows, so the letter
  // b would otherwise become part of it.
  EXPECT_EQ(utf8_to_wide("a\xFF"
                         "b"),
            L"a\xFFFD"
            L"b");
  // A surrogate without its partner has no UTF-8 form, so it becomes EF BF BD, the encoding of
  // U+FFFD, and the letters around it stay.
  EXPECT_EQ(wide_to_utf8(std::wstring(L"a\xD800"
                                      L"b")),
            "a\xEF\xBF\xBD"
            "b");                                                    // lone high
  EXPECT_EQ(wide_to_utf8(std::wstring(L"\xDC00")), "\xEF\xBF\xBD");  // lone low
}

TEST(WideText, SystemErrorsHaveWords) {
  EXPECT_FALSE(win32_error_text(ERROR_FILE_NOT_FOUND).empty());
  // Position 0 means the text must begin with these words, so a code the system has no message for
  // still gets a readable error.
  EXPECT_EQ(win32_error_text(0xDEADBEEF).find("Windows error"), 0u);
}

class WindowsFiles : public testing::SandboxTest {};

TEST_F(WindowsFiles, ReadAndReplaceWithTheLinuxBuildsWords) {
  const auto file = root() / "目录" / "file.json";
  // The first write also has to create the directory, whose name is not ASCII; the second has to
  // replace an existing file.
  ASSERT_TRUE(write_file_durably(file, root() / "目录" / "file.json.tmp", "one"));
  ASSERT_TRUE(write_file_durably(file, root() / "目录" / "file.json.tmp", "two"));
  EXPECT_EQ(read_file_bytes(file), "two");
  EXPECT_FALSE(std::filesystem::exists(root() / "目录" / "file.json.tmp"));

  const auto missing = read_regular_file(root() / "missing");
  ASSERT_FALSE(missing);
  // The expected words come from errno values and not from Win32 codes, so callers can compare one
  // text on every platform.
  EXPECT_EQ(missing.error(), os_error_text(ENOENT));
  const auto directory = read_regular_file(root());
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error(), os_error_text(EISDIR));
}

TEST_F(WindowsFiles, ALeftoverTemporaryFileIsReplacedNotWrittenThrough) {
  const auto file = root() / "a.json";
  const auto temp = root() / "a.json.tmp";
  write_file(temp, "stale");
  ASSERT_TRUE(write_file_durably(file, temp, "fresh"));
  EXPECT_EQ(read_file_bytes(file), "fresh");
  // The write above used up the temporary name, so a directory can now be created there. The
  // failed write must leave the earlier content in place.
  std::filesystem::create_directories(temp);
  EXPECT_FALSE(write_file_durably(file, temp, "x"));  // a directory there is refused
  EXPECT_EQ(read_file_bytes(file), "fresh");
}

}  // namespace
}  // namespace velune
