/*
 * Checks how the two settings files are read and edited inside a sandboxed config directory. The
 * permission mode lives in settings.json under permissions.defaultMode, and the browser switch in
 * .velune.json. Reading is lenient: read_config_summary() and read_cli_settings() fall back to
 * "default" and false for whatever is missing, malformed or of the wrong type. Updating is strict:
 * update_permissions() and update_browser_enabled() change one member and keep the others, or
 * refuse and leave the file's bytes alone. The tests write files, call these functions and compare
 * the answer or the bytes on disk.
 */
#include <gtest/gtest.h>

#include <optional>

#include "cli/settings_fixture.hpp"
#include "common/json_file.hpp"

namespace velune {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

// Builds the whole expected text, which is compared exactly. The last argument says whether
// settings.json was read as JSON, whatever its values are; the state of .velune.json has no line
// of its own.
std::string summary(const fs::path& dir, const char* mode, const char* browser,
                    const char* settings_read) {
  return std::string("velune 配置摘要:\n- 配置目录: ") + dir.string() + "\n- defaultMode: " + mode +
         "\n- 浏览器默认: " + browser + "\n- settings.json: " + settings_read;
}

TEST_F(Settings, SummaryOfAMissingDirectoryShowsTheDefaults) {
  EXPECT_EQ(read_config_summary(), summary(config_dir(), "default", "false", "false"));
}

TEST_F(Settings, SummaryReadsOnlyValuesOfTheRightType) {
  struct Case {
    const char* settings;
    const char* velune;
    std::string expected;
  };
  // A value of the wrong type still leaves the file readable: a defaultMode of 3 shows "default",
  // but the last line stays "true". A byte-order mark makes settings.json unreadable, so its mode
  // "x" is dropped and the last line turns "false".
  const Case cases[] = {
      {R"({"permissions": {"defaultMode": "trustedOps"}})",
       R"({"quindoInChromeDefaultEnabled": true})",
       summary(config_dir(), "trustedOps", "true", "true")},
      {R"({"permissions": {"defaultMode": 3}})", R"({"quindoInChromeDefaultEnabled": "true"})",
       summary(config_dir(), "default", "false", "true")},
      {R"({"permissions": "bypassPermissions"})", "[true]",
       summary(config_dir(), "default", "false", "true")},
      {"\xEF\xBB\xBF{\"permissions\": {\"defaultMode\": \"x\"}}", "{",
       summary(config_dir(), "default", "false", "false")},
  };
  for (const auto& c : cases) {
    write_file(settings(), c.settings);
    write_file(velune_json(), c.velune);
    EXPECT_EQ(read_config_summary(), c.expected) << c.settings;
  }
}

TEST_F(Settings, CliSettingsAreWhatTheFilesHoldOrWhatTheCliAssumes) {
  struct Case {
    const char* name;
    std::optional<std::string> settings;  // none: no file
    std::optional<std::string> velune;
    const char* mode;
    bool browser;
  };
  // The mode is passed on as any string the file holds, so "plan" comes back unchanged. An empty
  // file differs from no file here, but both give the defaults.
  const Case cases[] = {
      {"no files", std::nullopt, std::nullopt, "default", false},
      {"default", R"({"permissions": {"defaultMode": "default"}})",
       R"({"quindoInChromeDefaultEnabled": true})", "default", true},
      {"trustedOps", R"({"permissions": {"defaultMode": "trustedOps"}})",
       R"({"quindoInChromeDefaultEnabled": false})", "trustedOps", false},
      {"bypassPermissions",
       R"({"model": "x", "permissions": {"defaultMode": "bypassPermissions"}})",
       R"({"theme": "dark", "quindoInChromeDefaultEnabled": true})", "bypassPermissions", true},
      {"a mode of the CLI's own", R"({"permissions": {"defaultMode": "plan"}})", "{}", "plan",
       false},
      {"members missing", R"({"permissions": {}})", "{}", "default", false},
      {"wrong types", R"({"permissions": {"defaultMode": 3}})",
       R"({"quindoInChromeDefaultEnabled": "true"})", "default", false},
      {"not objects", R"({"permissions": "bypassPermissions"})", "[true]", "default", false},
      {"truncated", R"({"permissions": {"defaultMode": "bypassPermissions")",
       R"({"quindoInChromeDefaultEnabled": tr)", "default", false},
      {"byte-order mark", "\xEF\xBB\xBF{\"permissions\": {\"defaultMode\": \"trustedOps\"}}",
       "\xEF\xBB\xBF{\"quindoInChromeDefaultEnabled\": true}", "default", false},
      {"empty", "", "", "default", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    // Without this, a case with no file would read the one left by the case before it.
    fs::remove_all(config_dir(), ec);
    if (c.settings) write_file(settings(), *c.settings);
    if (c.velune) write_file(velune_json(), *c.velune);
    const CliSettings read = read_cli_settings();
    EXPECT_EQ(read.permission_mode, c.mode);
    EXPECT_EQ(read.browser_enabled, c.browser);
  }
}

TEST_F(Settings, CliSettingsFollowEachUpdate) {
  ASSERT_TRUE(update_permissions("bypassPermissions"));
  EXPECT_EQ(to_json(read_cli_settings()).dump(),
            R"({"permissionMode":"bypassPermissions","browserEnabled":false})");
  // Each update edits its own file, so the mode change that follows must leave this switch on.
  ASSERT_TRUE(update_browser_enabled(true));
  ASSERT_TRUE(update_permissions("trustedOps"));
  EXPECT_EQ(to_json(read_cli_settings()).dump(),
            R"({"permissionMode":"trustedOps","browserEnabled":true})");
}

TEST_F(Settings, AllThreeCommandsUseVeluneConfigDir) {
  set_env("VELUNE_CONFIG_DIR", (root() / "elsewhere").string());
  ASSERT_TRUE(update_permissions("bypassPermissions"));
  ASSERT_TRUE(update_browser_enabled(true));
  // The variable names the parent: the files go into a ".velune" directory below it, which the
  // first update creates along with "elsewhere".
  EXPECT_TRUE(fs::exists(root() / "elsewhere" / ".velune" / "settings.json"));
  EXPECT_EQ(read_config_summary(),
            summary(root() / "elsewhere" / ".velune", "bypassPermissions", "true", "true"));
}

TEST_F(Settings, FirstUpdateCreatesTheDirectoryAndAFileWithOnlyTheMember) {
  ASSERT_TRUE(update_permissions("trustedOps"));
  EXPECT_EQ(read_file(settings()),
            "{\n  \"permissions\": {\n    \"defaultMode\": \"trustedOps\"\n  }\n}");
  ASSERT_TRUE(update_browser_enabled(false));
  EXPECT_EQ(read_file(velune_json()), "{\n  \"quindoInChromeDefaultEnabled\": false\n}");
  EXPECT_FALSE(fs::exists(config_dir() / "settings.tmp"));
  EXPECT_FALSE(fs::exists(config_dir() / ".velune.tmp"));
}

TEST_F(Settings, UpdatesKeepEveryOtherMemberAndWriteInKeyOrder) {
  write_file(
      settings(),
      R"({"zeta": [1, 2], "permissions": {"deny": ["rm"], "defaultMode": "default", "allow": []}, "alpha": {"k": "v"}})");
  ASSERT_TRUE(update_permissions(""));  // the mode is free text, empty included
  // Members come out sorted at every level, so "zeta" moves from first to last and "allow" comes
  // before "deny", while array elements keep their order. The text ends without a newline.
  EXPECT_EQ(read_file(settings()),
            "{\n"
            "  \"alpha\": {\n    \"k\": \"v\"\n  },\n"
            "  \"permissions\": {\n    \"allow\": [],\n    \"defaultMode\": \"\",\n"
            "    \"deny\": [\n      \"rm\"\n    ]\n  },\n"
            "  \"zeta\": [\n    1,\n    2\n  ]\n"
            "}");

  write_file(velune_json(), R"({"theme": "dark", "quindoInChromeDefaultEnabled": false})");
  ASSERT_TRUE(update_browser_enabled(true));
  // This compares parsed values, so neither layout nor member order counts here.
  EXPECT_EQ(read_json_file(velune_json()),
            json({{"quindoInChromeDefaultEnabled", true}, {"theme", "dark"}}));
}

// A JSON null counts as nothing set yet and is replaced by an object. Other wrong kinds, such as a
// string or an array, are refused, and so is an empty file, which is not JSON at all.
TEST_F(Settings, NullDocumentsAndANullPermissionsMemberBecomeObjects) {
  write_file(settings(), R"({"permissions": null, "other": 1})");
  ASSERT_TRUE(update_permissions("default"));
  EXPECT_EQ(read_json_file(settings()),
            json({{"other", 1}, {"permissions", {{"defaultMode", "default"}}}}));
  write_file(velune_json(), "null");
  ASSERT_TRUE(update_browser_enabled(true));
  EXPECT_EQ(read_json_file(velune_json()), json({{"quindoInChromeDefaultEnabled", true}}));
}

struct RefusalCase {
  const char* name;
  const char* file;  // "settings.json" or ".velune.json"
  std::string bytes;
};

class SettingsRefusal : public Settings, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SettingsRefusal, AFileThatIsNotAJsonObjectIsLeftByteForByte) {
  const auto& c = GetParam();
  const fs::path file = write_file(config_dir() / c.file, c.bytes);
  // The file under test decides which command runs, because each command edits only one of the
  // two.
  const Status status = std::string(c.file) == "settings.json" ? update_permissions("trustedOps")
                                                               : update_browser_enabled(true);
  ASSERT_FALSE(status);
  EXPECT_NE(status.error().find(file.string()), std::string::npos) << status.error();
  EXPECT_NE(status.error().find("已保留原文件不变"), std::string::npos) << status.error();
  EXPECT_EQ(read_file(file), c.bytes);
  // The extension is replaced on a copy of the path, giving "settings.tmp" or ".velune.tmp";
  // neither may remain after a refusal.
  EXPECT_FALSE(fs::exists(fs::path(file).replace_extension("tmp")));
}

// The two permissions cases are valid JSON objects, but their permissions member is neither an
// object nor null, so setting a mode would destroy what it holds. The others fail as documents:
// "{} x", for example, starts with a complete object and is still refused for what follows it.
INSTANTIATE_TEST_SUITE_P(
    Files, SettingsRefusal,
    ::testing::Values(
        RefusalCase{"bom", "settings.json", "\xEF\xBB\xBF{\"permissions\": {}}"},
        RefusalCase{"comments", "settings.json", "{\n  // mine\n  \"permissions\": {}\n}"},
        RefusalCase{"array", "settings.json", "[1, 2]"},
        RefusalCase{"permissions_string", "settings.json", R"({"permissions": "all"})"},
        RefusalCase{"permissions_array", "settings.json", R"({"permissions": ["a"]})"},
        RefusalCase{"truncated", "settings.json", R"({"permissions": {)"},
        RefusalCase{"not_utf8", "settings.json", "{\"a\": \"\xFF\"}"},
        RefusalCase{"empty", ".velune.json", ""}, RefusalCase{"number", ".velune.json", "42"},
        RefusalCase{"trailing", ".velune.json", "{} x"}),
    [](const auto& info) { return std::string(info.param.name); });

// Refusals in our own words; those in the system's words are in settings_posix_test.cpp. A
// document nested deeper than the writer may go is refused before anything is written.
TEST_F(Settings, RefusalsSayWhatIsWrongAndLeaveTheFileAlone) {
  // The arrays add 100000 levels inside a document that is otherwise valid, with a permissions
  // object in place, so only the depth can cause the refusal.
  const std::string deep =
      "{\"permissions\": {}, \"x\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
  // Each case runs against both files, and the whole message is compared, not just a part.
  // Capturing by reference works because the cases are run before this call returns, while "deep"
  // still exists.
  expect_refusals({
      {"deep nesting", [&](const fs::path& f) { write_file(f, deep); }, "JSON 嵌套超过 256 层"},
      {"byte-order mark", [&](const fs::path& f) { write_file(f, "\xEF\xBB\xBF{}"); },
       "文件以字节顺序标记（BOM）开头"},
      {"not an object", [&](const fs::path& f) { write_file(f, "[1]"); },
       "文件不是有效的 JSON 对象"},
  });
}

}  // namespace
}  // namespace velune
