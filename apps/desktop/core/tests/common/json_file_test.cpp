/*
 * Checks the JSON rules shared by files and HTTP bodies: which bytes are accepted, how values are
 * laid out when written, and which leftover temporary files a write may clear. The file cases put
 * raw bytes or a value into a sandbox directory and compare what comes back, while the others work
 * on strings and paths alone. A refused text shows up in three forms: read_json_file gives
 * nothing, parse_json_document sets a JsonFault, and decode_json_body returns a message. The last
 * suite takes nlohmann's own dump as its reference instead of fixed strings, so compact_json must
 * agree with the library byte for byte.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <string>
#include <vector>

#include "common/compact_json.hpp"
#include "common/file_io.hpp"
#include "common/json_body.hpp"
#include "common/json_file.hpp"
#include "support/test_env.hpp"

namespace velune {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

// GoogleTest takes only letters, digits and underscores in the name of a parameterized case, so
// "white space around" becomes white_space_around. Names must also be unique, so two cases may not
// differ in punctuation alone.
std::string test_name(std::string name) {
  for (char& c : name) {
    // The cast matters because isalnum is undefined for negative values, which a plain char can
    // hold.
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

struct ReadCase {
  const char* name;
  std::string bytes;
  std::optional<json> expected;  // nothing: the file is refused
};

// The parameter comes from WithParamInterface because SandboxTest already brings the test base
// class; TestWithParam would add a second one. The leading :: reaches GoogleTest's namespace past
// velune::testing.
class ReadJsonFile : public testing::SandboxTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadJsonFile, AcceptsExactlyOneUtf8Value) {
  const auto& c = GetParam();
  const fs::path file = write_file(root() / "doc.json", c.bytes);
  // Comparing optionals keeps two results apart: a file holding null is accepted and gives a JSON
  // null, while a refused file gives no value at all.
  EXPECT_EQ(read_json_file(file), c.expected);
}

// Of two members with the same name the last one counts, so a ends up as 2. In the invalid UTF-8
// case C3 calls for a continuation byte, but 28 is a plain parenthesis.
INSTANTIATE_TEST_SUITE_P(
    Documents, ReadJsonFile,
    ::testing::Values(ReadCase{"object", R"({"a": 1})", json{{"a", 1}}},
                      ReadCase{"white space around", " \n\t{\"a\": 1}\r\n ", json{{"a", 1}}},
                      ReadCase{"null", "null", json(nullptr)},
                      ReadCase{"non-ASCII text", "\"h\xC3\xA9\"", json("h\xC3\xA9")},
                      ReadCase{"duplicate member", R"({"a": 1, "b": 0, "a": 2})",
                               json{{"a", 2}, {"b", 0}}},
                      ReadCase{"byte-order mark", "\xEF\xBB\xBF{}", std::nullopt},
                      ReadCase{"two values", "{} {}", std::nullopt},
                      ReadCase{"trailing garbage", R"({"a": 1}x)", std::nullopt},
                      ReadCase{"invalid UTF-8 in a string", "\"\xC3\x28\"", std::nullopt},
                      ReadCase{"latin-1 byte", "\"caf\xE9\"", std::nullopt},
                      ReadCase{"comment", "// note\n{}", std::nullopt},
                      ReadCase{"truncated", R"({"a": )", std::nullopt},
                      ReadCase{"empty file", "", std::nullopt}),
    [](const auto& info) { return test_name(info.param.name); });

class WriteJsonFile : public testing::SandboxTest {};

TEST_F(WriteJsonFile, WritesTwoSpaceIndentSortedMembersRawUtf8AndNoFinalLineFeed) {
  // The members arrive as b, a, c and y, x. The json type keeps them sorted by key, so they are
  // written as a, b, c and x, y; empty arrays and objects stay on one line.
  const json value =
      json::parse(R"({"b": {"y": [], "x": {}}, "a": [1, "é", true, null], "c": 1.5})");
  const fs::path file = root() / "out.json";
  ASSERT_TRUE(write_json_file(file, value));
  EXPECT_EQ(read_file(file),
            "{\n"
            "  \"a\": [\n"
            "    1,\n"
            "    \"\xC3\xA9\",\n"
            "    true,\n"
            "    null\n"
            "  ],\n"
            "  \"b\": {\n"
            "    \"x\": {},\n"
            "    \"y\": []\n"
            "  },\n"
            "  \"c\": 1.5\n"
            "}");
}

TEST_F(WriteJsonFile, RewritesMembersReadInAnyOrderInKeyOrder) {
  const fs::path file = write_file(root() / "order.json", R"({"b": 1, "a": 2})");
  // The original member order is already lost on reading, so a plain read and write reorders a
  // file even when no value changes.
  ASSERT_TRUE(write_json_file(file, *read_json_file(file)));
  EXPECT_EQ(read_file(file), "{\n  \"a\": 2,\n  \"b\": 1\n}");
}

TEST_F(WriteJsonFile, CreatesMissingDirectoriesAndReplacesTheTarget) {
  const fs::path file = root() / "a" / "b" / "settings.json";
  ASSERT_TRUE(write_json_file(file, json{{"old", true}}));
  // The second write finds the directories in place and replaces the whole document; nothing is
  // merged, so the member "old" is gone.
  ASSERT_TRUE(write_json_file(file, json{{"new", 1}}));
  EXPECT_EQ(read_file(file), "{\n  \"new\": 1\n}");
  EXPECT_EQ(testing::names_in(root() / "a" / "b"), std::vector<std::string>{"settings.json"});
}

// A temporary file beside the target may be another writer's, busy at this moment: only one
// of our own names, left longer ago than any write takes, is removed as a dead writer's.
TEST_F(WriteJsonFile, RemovesOnlyTemporaryFilesThatDeadWritersLeftLongAgo) {
  const fs::path dir = root() / "cfg";
  const fs::path file = dir / "settings.json";
  // Five minutes beyond the age limit, so that small differences between the clock and the file
  // system's time stamps cannot move a file to the other side of it.
  const auto long_ago =
      fs::file_time_type::clock::now() - kStaleTemporaryAge - std::chrono::minutes(5);
  struct Case {
    const char* name;
    bool old;
    bool removed;
  };
  // Removal needs both age and form. The one name removed is the target's stem, then .tmp. and
  // eight letters or digits; "short" has five, and the trailing .x makes another name again.
  const Case cases[] = {
      {"settings.tmp.Ab3dE6gH", true, true},    // a dead writer's
      {"settings.tmp.Zz9yX8wV", false, false},  // a writer busy now
      {"settings.tmp", true, false},            // not a name a write uses
      {"settings.tmp.short", true, false},     {"settings.tmp.Ab3dE6gH.x", true, false},
      {"other.tmp.Ab3dE6gH", true, false},  // another target's
  };
  for (const auto& c : cases) {
    write_file(dir / c.name, "theirs");
    // The time is set after the content, since writing the file would bring it back to now.
    if (c.old) fs::last_write_time(dir / c.name, long_ago);
  }
  // One ordinary write does the clearing as a side effect, so the files are looked at only after
  // it.
  ASSERT_TRUE(write_json_file(file, json{{"n", 1}}));
  EXPECT_EQ(read_file(file), "{\n  \"n\": 1\n}");
  for (const auto& c : cases) {
    EXPECT_EQ(fs::exists(dir / c.name), !c.removed) << c.name;
    // A survivor must also keep its bytes: being present is not enough if the write went through
    // it.
    if (!c.removed) EXPECT_EQ(read_file(dir / c.name), "theirs") << c.name;
  }
}

TEST(TempSibling, ReplacesOrAddsTheExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/c/settings.json", "/c/settings.tmp"},
      {"/c/.velune.json", "/c/.velune.tmp"},
      {"/d/workspace.json", "/d/workspace.tmp"},
      {"/d/desk-assistant-v1.json", "/d/desk-assistant-v1.tmp"},
      {"/d/noext", "/d/noext.tmp"},
      {"/d/.velune", "/d/.velune.tmp"},
      {"relative.json", "relative.tmp"},
  };
  for (const auto& [path, temp] : cases) EXPECT_EQ(temp_sibling(path), fs::path(temp)) << path;
}

std::string repeat(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// The innermost empty array counts as a level, so a depth of 3 gives [[[]]].
std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(JsonDocumentRule, BoundsNestingAndNamesWhyTextIsRefused) {
  struct Case {
    const char* name;
    std::string text;
    JsonFault fault;
  };
  // The limit itself is still allowed and one more level is refused, for objects as for arrays.
  // The string case holds 5000 brackets but nests a single level, and its escaped quote must not
  // be taken for the end of the string.
  const Case cases[] = {
      {"as deep as allowed", nested_arrays(kMaxJsonDepth), JsonFault::none},
      {"one level deeper", nested_arrays(kMaxJsonDepth + 1), JsonFault::too_deep},
      {"deep objects",
       repeat("{\"a\":", kMaxJsonDepth + 1) + "1" + std::string(kMaxJsonDepth + 1, '}'),
       JsonFault::too_deep},
      {"100000 levels", nested_arrays(100000), JsonFault::too_deep},
      {"brackets inside strings do not count", "[\"" + std::string(5000, '[') + "\\\"{{{\"]",
       JsonFault::none},
      {"byte-order mark", "\xEF\xBB\xBF{}", JsonFault::byte_order_mark},
      {"invalid UTF-8", "\"\xFF\"", JsonFault::invalid_utf8},
      {"syntax", "{", JsonFault::syntax},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as a fault, so an accepted text passes only if the parser sets none itself.
    JsonFault fault = JsonFault::syntax;
    std::string detail;
    const auto value = parse_json_document(c.text, fault, &detail);
    EXPECT_EQ(fault, c.fault);
    // The value and the fault must agree: a value is there exactly when no fault is reported.
    EXPECT_EQ(value.has_value(), c.fault == JsonFault::none);
    if (c.fault == JsonFault::syntax) {
      // Only a syntax fault is required to explain itself further; for the others the test asks
      // nothing of the detail.
      EXPECT_FALSE(detail.empty());
    }
  }
}

TEST(JsonDocumentRule, HttpBodiesFollowTheFileRule) {
  struct Case {
    std::string body;
    const char* error;
  };
  const Case cases[] = {
      {"\xEF\xBB\xBF{\"version\": \"1\"}",
       "error decoding response body: a byte-order mark precedes the JSON value"},
      {"{\"v\": " + nested_arrays(100000) + "}",
       "error decoding response body: arrays and objects nest deeper than 256 levels"},
      {"\"\xC3\x28\"", "error decoding response body: the body is not valid UTF-8"},
  };
  for (const auto& c : cases) {
    // The same body goes through both entry points: one merely refuses it, the other also says
    // why.
    EXPECT_FALSE(parse_json_text(c.body));
    const auto decoded = decode_json_body(c.body);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), c.error);
  }
  // An accepted body comes back as the value itself; the braces build an object whose member a is
  // the array [1].
  EXPECT_EQ(decode_json_body(R"({"a": [1]})").value(), json({{"a", {1}}}));
}

}  // namespace
}  // namespace velune

namespace velune {
namespace {

// The page, desk-invoke's readers and the tests compare this text byte for byte.
TEST(CompactJson, WritesWhatNlohmannWritesForEveryKindOfValue) {
  // Built in a loop because the text begins with a NUL, which would end a string made from a plain
  // literal. It holds 33 characters: 0 to 31, then DEL.
  const std::string every_control = [] {
    std::string text;
    for (int c = 0; c < 0x20; ++c) text += static_cast<char>(c);
    return text + "\x7f";
  }();
  // ordered_json keeps members in the order they were added, so b stays before a here. The
  // ill-formed strings differ in how many bytes one replacement covers, which is easy to get wrong
  // in a hand-written encoder.
  const std::vector<std::pair<const char*, ordered_json>> cases = {
      {"terminal output",
       {{"stream", "stdout"},
        {"data",
         "\x1b[31mred\x1b[0m\r\n\t\"quoted\" back\\slash \xE4\xB8\xAD\xE6\x96\x87 "
         "\xF0\x9F\x98\x80 \xE2\x80\xA8"}}},
      {"every control character and DEL", ordered_json(every_control)},
      {"NUL inside valid text", ordered_json(std::string("a\0b\xC3\xA9", 5))},
      {"lone continuation byte", ordered_json("a\x80z")},
      {"truncated sequence at the end", ordered_json("ab\xE4\xB8")},
      {"overlong encoding", ordered_json("\xC0\xAF")},
      {"encoded surrogate", ordered_json("\xED\xA0\x80")},
      {"invalid bytes in a key", ordered_json{{"k\xFF", "v"}}},
      {"scalars",
       ordered_json::array({0, -7, 18446744073709551615u, 1.5, -0.0, 1e300, true, false, nullptr})},
      {"nesting and empties",
       {{"b", ordered_json::array({ordered_json::object(), ordered_json::array(), ""})},
        {"a", {{"x", {{"y", "z"}}}}}}},
  };
  for (const auto& [name, value] : cases) {
    SCOPED_TRACE(name);
    // An indent of -1 means a single line, and false leaves non-ASCII text unescaped. The replace
    // handler puts U+FFFD where bytes are invalid; the library's default handler would throw
    // instead.
    EXPECT_EQ(compact_json(value),
              value.dump(-1, ' ', false, ordered_json::error_handler_t::replace));
  }
}

}  // namespace
}  // namespace velune
