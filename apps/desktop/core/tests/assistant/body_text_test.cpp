/*
 * Table-driven checks of two functions: one extracts the charset name from a content type in lower
 * case, the other uses the content type to turn a response body into UTF-8 text. A row holds one
 * input and its exact expected output, and the content type is printed when a row fails.
 */
#include <gtest/gtest.h>

#include "assistant/body_text.hpp"

namespace velune {
namespace {

TEST(ContentTypeCharset, FindsTheParameterWhateverItsCaseQuotingOrPosition) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"text/plain; charset=GBK", "gbk"},
      {"text/plain;charset=\"ISO-8859-1\"", "iso-8859-1"},
      {"application/json; format=x; CharSet = utf-8 ", "utf-8"},
      {"application/json", ""},
      {"", ""},
      {"text/plain; charsets=gbk", ""},
  };
  for (const auto& [content_type, charset] : cases) {
    EXPECT_EQ(content_type_charset(content_type), charset) << content_type;
  }
}

TEST(DecodeBodyText, DecodesByTheDeclaredCharsetReplacingWhatDoesNotDecode) {
  struct Case {
    std::string body;
    std::string content_type;
    std::string text;
  };
  // GBK stores 服 as the two bytes B7 FE, so the eight bytes of the first row make four characters.
  // The expected "a\xEF\xBF\xBD" "b" is split in two because a hex escape takes every hex digit
  // after it and would swallow the b.
  const std::vector<Case> cases = {
      {"\xB7\xFE\xCE\xF1\xC6\xF7\xC3\xA6", "text/plain; charset=gbk", "服务器忙"},
      {"\xB7\xFE\xCE\xF1\xC6\xF7\xC3\xA6", "text/plain; charset=gb2312", "服务器忙"},
      {"caf\xE9 \x80", "text/plain; charset=iso-8859-1", "café €"},  // read as windows-1252
      {"a\x81b", "text/plain; charset=windows-1252",
       "a\xEF\xBF\xBD"
       "b"},                                                      // unassigned there
      {"ok \xB7", "text/plain; charset=gbk", "ok \xEF\xBF\xBD"},  // cut inside a character
      {"\xE6\x9C\x8D \xFF", "text/plain", "服 \xEF\xBF\xBD"},     // UTF-8 when none is named
      {"\xE6\x9C\x8D \xFF", "text/plain; charset=no-such-charset", "服 \xEF\xBF\xBD"},
      {"\xE6\x9C\x8D", "text/plain; charset=\"../../x\"", "服"},
      {std::string("\xFF\xFEo\0k\0", 6), "text/plain; charset=gbk", "ok"},  // the BOM wins
      {"\xEF\xBB\xBFok", "text/plain", "ok"},
      {"", "text/plain; charset=gbk", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_body_text(c.body, c.content_type), c.text) << c.content_type;
  }
}

}  // namespace
}  // namespace velune
