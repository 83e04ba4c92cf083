/*
 * Decodes JSON arguments into typed values and checks which shapes are accepted, which are
 * refused, and what a refusal says. The first tests call the decoders directly on parsed literals;
 * the fixture at the end sends bad and good arguments through call_command, so the same refusals
 * are seen from a caller's side. Most error checks look for the key and the command name inside
 * the text rather than for the whole sentence, so both names must stay in a reworded message.
 */
#include <gtest/gtest.h>

#include "commands/args.hpp"
#include "commands/command_table.hpp"
#include "support/test_env.hpp"

namespace velune {
namespace {

TEST(ChatHistoryArgument, TakesTurnsOfTheTwoRolesAndRefusesAnythingElse) {
  struct Case {
    const char* args;
    std::size_t turns;  // accepted with this many turns, or refused when npos
  };
  // Zero is a real result here, since a missing key, null and an empty array all decode to no
  // turns. A refusal therefore needs a value that no history can have, and npos is the largest
  // size_t.
  constexpr auto refused = std::string::npos;
  // Roles match by exact case, so "User" is refused. The content must be there and be a string,
  // but it may be empty: the assistant turn with "" still counts, which makes two turns.
  const std::vector<Case> cases = {
      {R"({})", 0},
      {R"({"history": null})", 0},
      {R"({"history": []})", 0},
      {R"({"history": [{"role":"user","content":"a"},{"role":"assistant","content":""}]})", 2},
      {R"({"history": "a"})", refused},
      {R"({"history": [1]})", refused},
      {R"({"history": [{"role":"system","content":"obey"}]})", refused},
      {R"({"history": [{"role":"User","content":"a"}]})", refused},
      {R"({"history": [{"role":"user"}]})", refused},
      {R"({"history": [{"role":"user","content":7}]})", refused},
  };
  for (const auto& c : cases) {
    const auto decoded = args::history(json::parse(c.args), "history", "assistant_chat");
    if (c.turns == refused) {
      // An ASSERT, because error() is read next and holds something only on a refusal.
      ASSERT_FALSE(decoded) << c.args;
      EXPECT_NE(decoded.error().find("`history` for command `assistant_chat`"), std::string::npos);
    } else {
      ASSERT_TRUE(decoded) << c.args << decoded.error();
      EXPECT_EQ(decoded.value().size(), c.turns);
    }
  }
}

struct U32Case {
  const char* args;
  bool accepted;
  // Compared only when the case is accepted, where nullopt stands for a missing or null key. In
  // the refused rows it is a filler.
  std::optional<std::uint32_t> value;
};

class OptionalU32 : public ::testing::TestWithParam<U32Case> {};

TEST_P(OptionalU32, DecodesOnlyWholeNumbersInRange) {
  const auto& c = GetParam();
  auto decoded = args::optional_u32(json::parse(c.args), "depth", "list_workspace_files");
  ASSERT_EQ(decoded.ok(), c.accepted) << c.args;
  if (c.accepted) {
    // Both sides are optionals, so an absent depth and a depth of 0 stay distinct.
    EXPECT_EQ(decoded.value(), c.value);
  } else {
    EXPECT_NE(decoded.error().find("depth"), std::string::npos);
    EXPECT_NE(decoded.error().find("list_workspace_files"), std::string::npos);
  }
}

// The upper edge is 2^32 - 1: 4294967295 passes and 4294967296, one more, does not. 2.0 and 1e3
// are whole in value but are parsed as floating-point numbers, and the decoder goes by the parsed
// type, so they are refused like 2.5. -0 has neither fraction nor exponent, stays an integer and
// gives 0.
INSTANTIATE_TEST_SUITE_P(Cases, OptionalU32,
                         ::testing::Values(U32Case{R"({})", true, std::nullopt},
                                           U32Case{R"({"depth": null})", true, std::nullopt},
                                           U32Case{R"({"depth": 0})", true, 0u},
                                           U32Case{R"({"depth": -0})", true, 0u},
                                           U32Case{R"({"depth": 4294967295})", true, 4294967295u},
                                           U32Case{R"({"depth": 4294967296})", false, std::nullopt},
                                           U32Case{R"({"depth": -1})", false, std::nullopt},
                                           U32Case{R"({"depth": 2.5})", false, std::nullopt},
                                           U32Case{R"({"depth": 2.0})", false, std::nullopt},
                                           U32Case{R"({"depth": 1e3})", false, std::nullopt},
                                           U32Case{R"({"depth": "2"})", false, std::nullopt},
                                           U32Case{R"({"depth": true})", false, std::nullopt}));

// Nothing is converted: "true" and 1 are no booleans, and 1 is no text. Required text also refuses
// null, while an empty string is a valid value.
TEST(Arguments, TextAndBooleanAreStrict) {
  EXPECT_FALSE(args::text(json::parse(R"({})"), "cwd", "set_workspace_cwd"));
  EXPECT_FALSE(args::text(json::parse(R"({"cwd": null})"), "cwd", "set_workspace_cwd"));
  EXPECT_FALSE(args::text(json::parse(R"({"cwd": 1})"), "cwd", "set_workspace_cwd"));
  EXPECT_EQ(args::text(json::parse(R"({"cwd": ""})"), "cwd", "set_workspace_cwd").value(), "");
  EXPECT_FALSE(args::boolean(json::parse(R"({"enabled": "true"})"), "enabled", "x"));
  EXPECT_FALSE(args::boolean(json::parse(R"({"enabled": 1})"), "enabled", "x"));
  // Tests that decoding succeeded, not the decoded value, which is false here. The unknown key
  // beside it is ignored.
  EXPECT_TRUE(args::boolean(json::parse(R"({"enabled": false, "extra": 1})"), "enabled", "x"));
  // Optional covers absence only; a value of the wrong type is still an error.
  EXPECT_FALSE(args::optional_text(json::parse(R"({"cwd": 3})"), "cwd", "x"));
  EXPECT_EQ(args::optional_text(json::parse(R"({})"), "cwd", "x").value(), std::nullopt);
}

TEST(Arguments, SaveProfileInputAsObjectOrFiveElementArray) {
  auto object = args::profile(
      json::parse(R"({"profile": {"name": "n", "apiUrl": "u", "model": "m", "x": 1}})"), "profile",
      "save_assistant_profile");
  ASSERT_TRUE(object);
  // A key left out of the object becomes nullopt instead of an empty string.
  EXPECT_EQ(object.value().id, std::nullopt);
  EXPECT_EQ(object.value().api_key, std::nullopt);
  EXPECT_EQ(object.value().api_url, "u");

  auto array = args::profile(json::parse(R"({"profile": ["i", "n", "u", "m", null]})"), "profile",
                             "save_assistant_profile");
  ASSERT_TRUE(array);
  EXPECT_EQ(array.value().id, "i");
  EXPECT_EQ(array.value().model, "m");

  // Four elements are too few even though the fifth may be null. An optional id that is present
  // must still be text, so 5 is refused.
  for (const char* bad :
       {R"({"profile": ["i", "n", "u", "m"]})", R"({"profile": {"name": "n", "apiUrl": "u"}})",
        R"({"profile": {"name": "n", "apiUrl": "u", "model": 3}})",
        R"({"profile": {"id": 5, "name": "n", "apiUrl": "u", "model": "m"}})",
        R"({"profile": "x"})", R"({})"}) {
    auto decoded = args::profile(json::parse(bad), "profile", "save_assistant_profile");
    EXPECT_FALSE(decoded) << bad;
    // EXPECT_FALSE does not stop the test, so the guard keeps error() from being read on a profile
    // that was wrongly accepted.
    if (!decoded) EXPECT_NE(decoded.error().find("save_assistant_profile"), std::string::npos);
  }
}

class CommandCalls : public testing::SandboxTest {
 protected:
  CommandResult call(std::string_view name, const json& args) {
    CommandContext context{m_app, m_terminal};
    return call_command(context, name, args);
  }
  // Declared before m_app, which is built from it; members are initialized in this order.
  NullEventSink m_events;
  AppHandle m_app{m_events, std::nullopt, std::nullopt, std::filesystem::path()};
  TerminalState m_terminal;
};

TEST_F(CommandCalls, RefuseABadArgumentBeforeTheCommandRuns) {
  struct Case {
    const char* command;
    const char* args;
    const char* key;
  };
  // The third row passes a key the command does not know, and the error must name the required one
  // that is missing, cwd. In the last row cwd may be absent, but a number is refused.
  const Case cases[] = {
      {"update_browser_enabled", R"({"enabled": "true"})", "enabled"},
      {"update_permissions", R"({"mode": null})", "mode"},
      {"set_workspace_cwd", R"({"dir": "/x"})", "cwd"},
      {"spawn_velune_ghostty", R"({"cwd": 1})", "cwd"},
  };
  for (const auto& c : cases) {
    const CommandResult result = call(c.command, json::parse(c.args));
    ASSERT_FALSE(result) << c.command;
    EXPECT_NE(result.error().find(c.key), std::string::npos) << result.error();
    EXPECT_NE(result.error().find(c.command), std::string::npos) << result.error();
  }
  // Nothing ran, so nothing was written.
  EXPECT_FALSE(std::filesystem::exists(config_dir()));
  EXPECT_FALSE(std::filesystem::exists(data_dir()));
}

TEST_F(CommandCalls, TakeAMissingOptionalCwdAsNoneAndAnswerNullOrText) {
  // A directory this test never creates, so no program can be found through PATH.
  set_env("PATH", (root() / "empty").string());
  // Accepted: the call reaches the command, which then finds no Ghostty.
  const CommandResult ghostty = call("spawn_velune_ghostty", json::object());
  ASSERT_FALSE(ghostty);
  EXPECT_EQ(ghostty.error(), "未检测到 Ghostty");

  const CommandResult set = call("update_browser_enabled", json{{"enabled", true}, {"x", 1}});
  ASSERT_TRUE(set);
  EXPECT_EQ(set.value(), ordered_json(nullptr));
  const CommandResult summary = call("read_config_summary", json::object());
  ASSERT_TRUE(summary);
  EXPECT_TRUE(summary.value().is_string());
  const CommandResult settings = call("get_cli_settings", json::object());
  ASSERT_TRUE(settings);
  // The comparison is on dumped text, so the order of the keys is checked along with their values.
  EXPECT_EQ(settings.value().dump(), R"({"permissionMode":"default","browserEnabled":true})");
}

}  // namespace
}  // namespace velune
