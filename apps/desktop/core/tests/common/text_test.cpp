#include <gtest/gtest.h>

#include "common/text.hpp"

namespace velune {
namespace {

const std::string kReplacement = "\xEF\xBF\xBD";

TEST(LossyUtf8, ReplacesEachIllFormedSequenceOnce) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"h\xC3\xA9", "h\xC3\xA9"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},  // NUL is text, not an end
      {"\xC3\x28", kReplacement + "("},
      {"x\xE2\x82", "x" + kReplacement},  // a cut three-byte sequence is one replacement
      {"\xF0\x9F\x98", kReplacement},
      {"\xED\xA0\x80", kReplacement + kReplacement + kReplacement},  // encoded surrogate
      {"\xC0\xAF", kReplacement + kReplacement},                     // overlong
      {"\xFF"
       "ok",
       kReplacement + "ok"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(lossy_utf8(bytes), text) << bytes;
  EXPECT_TRUE(is_valid_utf8(std::string("a\0\xC3\xA9", 4)));
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));
  EXPECT_FALSE(is_valid_utf8("\xE2\x82"));
}

TEST(Trim, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  EXPECT_EQ(trim(" \t\n 1.2.3\r\n"), "1.2.3");
  EXPECT_EQ(trim("\xE3\x80\x80\xC2\xA0"
                 "a b\x0B\xC2\x85"),
            "a b");  // ideographic, NBSP, VT, NEL
  EXPECT_EQ(trim("\xE2\x80\x8B"
                 "x"),
            "\xE2\x80\x8B"
            "x");  // zero-width space is not white
  EXPECT_EQ(trim("   "), "");
}

}  // namespace
}  // namespace velune
