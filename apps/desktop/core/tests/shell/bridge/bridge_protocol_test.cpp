/*
 * Checks the text protocol between page and shell in both directions. Request text goes through
 * parse_bridge_request, which yields a command name and an argument object or an error text; the
 * decode functions then turn such an object into typed values, and answer_text wraps a result for
 * the way back. The tests call these functions directly, with no window or page, and many compare
 * error texts exactly, so rewording a message breaks them.
 */
#include <gtest/gtest.h>

#include "shell/bridge/bridge_protocol.hpp"

namespace velune::shell {
namespace {

TEST(BridgeRequest, NeedsACommandNameAndAnObjectOfArguments) {
  auto full = parse_bridge_request(R"({"cmd":"set_workspace_cwd","args":{"cwd":"/tmp"}})");
  ASSERT_TRUE(full);
  EXPECT_EQ(full.value().cmd, "set_workspace_cwd");
  EXPECT_EQ(full.value().args["cwd"], "/tmp");

  // Missing and null arguments both become an empty object, so a command handler can look up
  // members without first checking the type.
  for (const char* text : {R"({"cmd":"x"})", R"({"cmd":"x","args":null})"}) {
    auto bare = parse_bridge_request(text);
    ASSERT_TRUE(bare) << text;
    EXPECT_TRUE(bare.value().args.is_object());
    EXPECT_TRUE(bare.value().args.empty());
  }
  for (const char* bad : {"", "not json", "[]", R"({"args":{}})", R"({"cmd":5})",
                          R"({"cmd":"x","args":[1]})", R"({"cmd":"x","args":"s"})"}) {
    // The command must be a string and the arguments, when given, an object: an array or a string
    // is refused, not replaced by an empty object as null is.
    EXPECT_FALSE(parse_bridge_request(bad)) << bad;
  }
  // Arguments are copied and compared by recursion: their nesting is bounded.
  const std::string deep =
      R"({"cmd":"x","args":{"a":)" + std::string(100000, '[') + std::string(100000, ']') + "}}";
  // The text is valid JSON, 100000 arrays deep, so the depth limit alone can refuse it; the error
  // names that limit of 256 levels.
  auto refused = parse_bridge_request(deep);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "bad bridge request: nested deeper than 256 levels");
}

// A refusal says what is wrong with the text, never something it is not.
TEST(BridgeRequest, RefusalsSayWhatIsWrongWithTheText) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"cmd":"write_velune_terminal","args":{"data":"a\ud800b"}})",
       "bad bridge request: a string holds \\ud800, half of a UTF-16 surrogate pair without its "
       "other half, which is no character"},
      {R"({"cmd":"x","args":{"data":"\uDC00"}})",
       "bad bridge request: a string holds \\uDC00, half of a UTF-16 surrogate pair without its "
       "other half, which is no character"},
      {"{\"cmd\":\"x\",\"args\":{\"data\":\"\xFF\"}}", "bad bridge request: not valid UTF-8"},
      {"not json", "bad bridge request: not valid JSON"},
      {R"({"cmd":"x",})", "bad bridge request: not valid JSON"},
      {"[1]", "bad bridge request: not a JSON object"},
  };
  for (const auto& [text, error] : cases) {
    auto refused = parse_bridge_request(text);
    ASSERT_FALSE(refused) << text;
    EXPECT_EQ(refused.error(), error) << text;
  }
  // A whole pair is a character, escaped or not; so is an escaped backslash before "u".
  for (const char* fine :
       {R"({"cmd":"x","args":{"d":"\ud83d\ude00"}})", R"({"cmd":"x","args":{"d":"\\ud800"}})"}) {
    EXPECT_TRUE(parse_bridge_request(fine)) << fine;
  }
}

TEST(BridgeRequest, ArgumentsCarryingAKeyParseAsAnyOther) {
  auto parsed = parse_bridge_request(
      R"({"cmd":"save_assistant_profile","args":{"profile":{"name":"n","apiKey":"sk-\u00e9x"}}})");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed.value().args["profile"]["apiKey"], "sk-\xC3\xA9x");
  EXPECT_FALSE(parse_bridge_request(R"({"cmd":"x","args":{"apiKey":"sk"},})"));
}

TEST(BridgeAnswer, WrapsValuesAndErrorTextsSoThePageCanTellThemApart) {
  // ordered_json keeps insertion order, so b stays before a; plain json would sort the keys.
  EXPECT_EQ(answer_text(ordered_json{{"b", 1}, {"a", 2}}), R"({"ok":{"b":1,"a":2}})");
  EXPECT_EQ(answer_text(ordered_json(nullptr)), R"({"ok":null})");
  EXPECT_EQ(answer_text(make_error("终端尚未启动")), R"({"err":"终端尚未启动"})");
  // A success whose value is itself an error-looking text stays a success.
  EXPECT_EQ(answer_text(ordered_json("err")), R"({"ok":"err"})");
  // A byte that is not UTF-8 is replaced by U+FFFD (EF BF BD), so an error text from any source
  // still gives valid JSON instead of making the writer throw.
  EXPECT_EQ(answer_text(make_error("bad \xFF byte")), "{\"err\":\"bad \xEF\xBF\xBD byte\"}");
}

TEST(EventArguments, DecodeAsThePageSendsThem) {
  auto listen = decode_listen_args(
      json::parse(R"({"event":"terminal-output","handler":4,"acknowledges":true})"));
  ASSERT_TRUE(listen);
  EXPECT_EQ(listen.value().event, "terminal-output");
  EXPECT_EQ(listen.value().handler, 4u);
  EXPECT_TRUE(listen.value().acknowledges);
  auto plain = decode_listen_args(json::parse(R"({"event":"e","handler":1})"));
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain.value().acknowledges);

  auto unlisten = decode_unlisten_args(json::parse(R"({"event":"e","listener":3})"));
  ASSERT_TRUE(unlisten);
  EXPECT_EQ(unlisten.value().listener, 3u);
  auto ack = decode_ack_args(json::parse(R"({"listener":3,"bytes":4096})"));
  ASSERT_TRUE(ack);
  // The page sends the amount as "bytes"; it lands in the field units.
  EXPECT_EQ(ack.value().units, 4096u);
}

TEST(EventArguments, RejectMissingOrMistypedMembersNamingTheKey) {
  struct Case {
    Status (*decode)(const json&);
    const char* args;
    const char* key;
  };
  // The three decoders return different types, so each is wrapped to return a plain Status that
  // the table can hold. The lambdas capture nothing, which lets them convert to the function
  // pointer in Case.
  auto listen = [](const json& a) -> Status {
    auto r = decode_listen_args(a);
    return r ? Status{} : std::move(r).take_error();
  };
  auto unlisten = [](const json& a) -> Status {
    auto r = decode_unlisten_args(a);
    return r ? Status{} : std::move(r).take_error();
  };
  auto ack = [](const json& a) -> Status {
    auto r = decode_ack_args(a);
    return r ? Status{} : std::move(r).take_error();
  };
  for (const Case& c :
       {Case{listen, R"({"handler":1})", "event"},
        Case{listen, R"({"event":"","handler":1})", "event"},
        Case{listen, R"({"event":"e","handler":-1})", "handler"},
        Case{listen, R"({"event":"e","handler":1.5})", "handler"},
        Case{listen, R"({"event":"e","handler":1,"acknowledges":"yes"})", "acknowledges"},
        Case{unlisten, R"({"event":"e"})", "listener"},
        Case{ack, R"({"listener":1,"bytes":-5})", "bytes"}}) {
    // This parse throws on bad JSON, so each row must be well-formed: what is refused is the
    // member, not the syntax.
    Status status = c.decode(json::parse(c.args));
    ASSERT_FALSE(status) << c.args;
    // The backticks are part of the match, so a key that merely occurs inside another word of the
    // message does not pass.
    EXPECT_NE(status.error().find(std::string("`") + c.key + "`"), std::string::npos)
        << status.error();
  }
}

TEST(OpenArguments, PassOnlyUrlsTheOpenRuleAccepts) {
  auto ok = decode_open_args(json::parse(R"({"url":"https://example.com"})"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok.value(), "https://example.com");
  for (const char* bad : {R"({"url":"file:///etc/passwd"})", R"({"url":"javascript:x"})",
                          R"({"url":"/usr/bin/xterm"})", R"({})", R"({"url":1})"}) {
    EXPECT_FALSE(decode_open_args(json::parse(bad))) << bad;
  }
  // A NUL would cut the URL short on its way to the opener.
  auto cut = decode_open_args(json{{"url", std::string("https://a.example\0.evil", 23)}});
  // The explicit length of 23 (17 characters, the NUL, 5 more) keeps the tail in the string;
  // without it the literal would end at the NUL and decode as an ordinary URL.
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error(), "Invalid argument");
}

}  // namespace
}  // namespace velune::shell
