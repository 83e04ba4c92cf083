#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <functional>

#include "common/compact_json.hpp"
#include "common/json_body.hpp"
#include "common/json_file.hpp"
#include "support/test_env.hpp"

namespace velune {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

std::string test_name(std::string name) {
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

struct ReadCase {
  const char* name;
  std::string bytes;
  std::optional<json> expected;  // nothing: the file is refused
};

class ReadJsonFile : public testing::SandboxTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadJsonFile, AcceptsExactlyOneUtf8Value) {
  const auto& c = GetParam();
  const fs::path file = write_file(root() / "doc.json", c.bytes);
  EXPECT_EQ(read_json_file(file), c.expected);
}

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

class JsonFile : public testing::SandboxTest {};

TEST_F(JsonFile, ReadGivesNothingForMissingFilesDirectoriesAndFifos) {
  EXPECT_EQ(read_json_file(root() / "missing.json"), std::nullopt);
  fs::create_directories(root() / "dir.json");
  EXPECT_EQ(read_json_file(root() / "dir.json"), std::nullopt);
  ASSERT_EQ(::mkfifo((root() / "fifo.json").c_str(), 0600), 0);
  EXPECT_EQ(read_json_file(root() / "fifo.json"), std::nullopt);  // without waiting for a writer
}

class WriteJsonFile : public testing::SandboxTest {};

TEST_F(WriteJsonFile, WritesTwoSpaceIndentSortedMembersRawUtf8AndNoFinalLineFeed) {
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
  ASSERT_TRUE(write_json_file(file, *read_json_file(file)));
  EXPECT_EQ(read_file(file), "{\n  \"a\": 2,\n  \"b\": 1\n}");
}

TEST_F(WriteJsonFile, CreatesMissingDirectoriesAndReplacesTheTarget) {
  const fs::path file = root() / "a" / "b" / "settings.json";
  ASSERT_TRUE(write_json_file(file, json{{"old", true}}));
  // A stale temporary file from an earlier crash is replaced, not appended to.
  write_file(root() / "a" / "b" / "settings.tmp", std::string(4096, 'x'));
  ASSERT_TRUE(write_json_file(file, json{{"new", 1}}));
  EXPECT_EQ(read_file(file), "{\n  \"new\": 1\n}");
  EXPECT_FALSE(fs::exists(root() / "a" / "b" / "settings.tmp"));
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

TEST_F(WriteJsonFile, FailureLeavesTheOldFileByteForByteAndReportsTheSystemError) {
  const fs::path file = write_file(root() / "settings.json", "{ \"kept\": true }");
  // The temporary sibling cannot be opened for writing (this stops root too).
  fs::create_directories(root() / "settings.tmp");
  const Status written = write_json_file(file, json{{"x", 1}});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Is a directory");
  EXPECT_EQ(read_file(file), "{ \"kept\": true }");
}

std::string repeat(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(JsonDocumentRule, BoundsNestingAndNamesWhyTextIsRefused) {
  struct Case {
    const char* name;
    std::string text;
    JsonFault fault;
  };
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
    JsonFault fault = JsonFault::syntax;
    std::string detail;
    const auto value = parse_json_document(c.text, fault, &detail);
    EXPECT_EQ(fault, c.fault);
    EXPECT_EQ(value.has_value(), c.fault == JsonFault::none);
    if (c.fault == JsonFault::syntax) EXPECT_FALSE(detail.empty());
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
    EXPECT_FALSE(parse_json_text(c.body));
    const auto decoded = decode_json_body(c.body);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), c.error);
  }
  EXPECT_EQ(decode_json_body(R"({"a": [1]})").value(), json({{"a", {1}}}));
}

TEST_F(JsonFile, CheckedReadSaysWhyAFileCannotBeUsed) {
  fs::create_directories(root() / "dir.json");
  ASSERT_EQ(::mkfifo((root() / "fifo.json").c_str(), 0600), 0);
  fs::create_symlink(root() / "nowhere", root() / "dangling.json");
  write_file(root() / "bom.json", "\xEF\xBB\xBF{}");
  write_file(root() / "deep.json", nested_arrays(100000));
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

TEST_F(WriteJsonFile, NeverWritesThroughALinkOrAFilePlantedAtTheTemporaryName) {
  const fs::path file = root() / "settings.json";
  const fs::path temp = root() / "settings.tmp";
  const fs::path victim = write_file(root() / "victim", "precious");
  const std::pair<const char*, std::function<void()>> plants[] = {
      {"symbolic link", [&] { fs::create_symlink(victim, temp); }},
      {"hard link", [&] { fs::create_hard_link(victim, temp); }},
      {"dangling link", [&] { fs::create_symlink(root() / "made-by-us", temp); }},
  };
  int n = 0;
  for (const auto& [name, plant] : plants) {
    SCOPED_TRACE(name);
    plant();
    ASSERT_TRUE(write_json_file(file, json{{"n", ++n}}));
    EXPECT_EQ(read_file(victim), "precious");
    EXPECT_FALSE(fs::exists(root() / "made-by-us"));
    EXPECT_EQ(read_file(file), "{\n  \"n\": " + std::to_string(n) + "\n}");
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));
  }
}

TEST_F(WriteJsonFile, ARewrittenFileKeepsItsModeAndOwner) {
  const fs::path file = root() / "settings.json";
  for (const mode_t mode : {0600, 0640, 0604, 0755}) {
    write_file(file, "{}");
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    ASSERT_TRUE(write_json_file(file, json{{"m", mode}}));
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode) << std::oct << mode;
  }
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
  ASSERT_TRUE(write_json_file(file, json{{"owner", "kept"}}));
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_EQ(info.st_gid, 65534u);
}

TEST_F(WriteJsonFile, FailsWhenTheDirectoryCannotBeCreated) {
  write_file(root() / "blocker", "a file, not a directory");
  const Status written =
      write_json_file(root() / "blocker" / "x" / "settings.json", json::object());
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Not a directory");
}

}  // namespace
}  // namespace velune

namespace velune {
namespace {

// The page, desk-invoke's readers and the tests compare this text byte for byte.
TEST(CompactJson, WritesWhatNlohmannWritesForEveryKindOfValue) {
  const std::string every_control = [] {
    std::string text;
    for (int c = 0; c < 0x20; ++c) text += static_cast<char>(c);
    return text + "\x7f";
  }();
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
    EXPECT_EQ(compact_json(value),
              value.dump(-1, ' ', false, ordered_json::error_handler_t::replace));
  }
}

}  // namespace
}  // namespace velune
