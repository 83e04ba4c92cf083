#include <gtest/gtest.h>

#include <sstream>

#include "common/json.hpp"
#include "support/test_env.hpp"

namespace velune {
namespace {

namespace fs = std::filesystem;
using testing::run_desk_invoke;

class DeskInvoke : public testing::SandboxTest {};

// json::parse throws on text that is not JSON, an empty line included, so a stray blank or log
// line in the output fails the calling test. The line feed that ends the output adds no extra
// entry.
std::vector<json> json_lines(const std::string& text) {
  std::vector<json> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
  return lines;
}

TEST_F(DeskInvoke, OneCallPrintsOneJsonLineAndExitsZeroOrOne) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string out;
  };
  const std::string dir = (root() / "proj").string();
  fs::create_directories(dir);
  const Case cases[] = {
      {{"set_workspace_cwd", R"({"cwd": )" + json(dir).dump() + R"(, "extra": 1})"}, 0, "null\n"},
      {{"get_workspace_cwd"}, 0, json(dir).dump() + "\n"},
      {{"get_workspace_cwd", "{}"}, 0, json(dir).dump() + "\n"},
      {{"Get_Workspace_Cwd"}, 1, "\"command Get_Workspace_Cwd not found\"\n"},
      {{"update_permissions", R"({"mode": 3})"}, 1, ""},
  };
  for (const auto& c : cases) {
    const auto run = run_desk_invoke(c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.args[0] << run.err;
    if (!c.out.empty()) EXPECT_EQ(run.out, c.out) << c.args[0];
  }
  const auto refused = run_desk_invoke({"update_permissions", R"({"mode": 3})"});
  const json error = json::parse(refused.out);
  ASSERT_TRUE(error.is_string());
  EXPECT_NE(error.get<std::string>().find("mode"), std::string::npos);
  EXPECT_NE(error.get<std::string>().find("update_permissions"), std::string::npos);
  EXPECT_EQ(std::count(refused.out.begin(), refused.out.end(), '\n'), 1);
}

TEST_F(DeskInvoke, UsageErrorsGoToStandardErrorWithExitTwo) {
  // The three cases are text that is not JSON, JSON that is not an object, and one argument too
  // many. Exit code 2 with nothing on standard output keeps them apart from a command's own
  // failure, which exits with 1 and prints its error there.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"get_workspace_cwd", "{not json"},
        std::vector<std::string>{"get_workspace_cwd", "[1]"},
        std::vector<std::string>{"get_workspace_cwd", "{}", "extra"}}) {
    const auto run = run_desk_invoke(args);
    EXPECT_EQ(run.exit_code, 2) << args[1];
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err, "");
  }
}

// Arguments nested deeper than the core copies and writes safely are refused, in a single
// call and in a session, instead of overflowing a thread's stack.
TEST_F(DeskInvoke, DeeplyNestedArgumentsAreRefusedNotACrash) {
  // Deep enough to be refused, short enough for one command-line argument.
  const std::string deep = std::string(20000, '[') + std::string(20000, ']');
  // Too much nesting counts as a usage error, so the code is 2 and the words go to standard error,
  // unlike the refused mode of 3 above.
  const auto once = run_desk_invoke({"update_permissions", R"({"mode": )" + deep + "}"});
  EXPECT_EQ(once.exit_code, 2) << once.err;
  EXPECT_NE(once.err.find("nested too deeply"), std::string::npos) << once.err;

  // The first request line is refused, and the second must still be answered, so one bad line does
  // not end the session.
  const auto session =
      run_desk_invoke({}, R"({"id": 1, "cmd": "update_permissions", "args": {"mode": )" + deep +
                              "}}\n" + R"({"id": 2, "cmd": "get_workspace_cwd"})" + "\n");
  ASSERT_EQ(session.exit_code, 0) << session.err;
  const std::vector<json> lines = json_lines(session.out);
  ASSERT_EQ(lines.size(), 2u) << session.out;
  // The request carried id 1, yet the answer has a null id: a line refused for its depth is
  // answered without its id.
  EXPECT_TRUE(lines[0]["id"].is_null());
  EXPECT_TRUE(lines[0]["err"].is_string());
  EXPECT_EQ(lines[1], json({{"id", 2}, {"ok", home().string()}}));
  // The refused update must not have left a settings file behind.
  EXPECT_FALSE(std::filesystem::exists(config_dir() / "settings.json"));
}

// A request that is JSON but for its characters is answered with its own id and what is
// wrong; nothing runs. A line whose id cannot be read is answered with id null.
TEST_F(DeskInvoke, ARequestWithBadCharactersIsAnsweredWithItsOwnId) {
  const std::string input =
      "{\"id\": 7, \"cmd\": \"update_permissions\", \"args\": {\"mode\": \"a\xFF"
      "b\"}}\n"
      R"({"id": "s8", "cmd": "update_permissions", "args": {"mode": "\ud800"}})"
      "\n"
      "{\"cmd\": \"x\", \"args\": {\"mode\": \"\xC3\"}}\n";
  const auto run = run_desk_invoke({}, input);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::vector<json> lines = json_lines(run.out);
  ASSERT_EQ(lines.size(), 3u) << run.out;
  EXPECT_EQ(lines[0], json({{"id", 7}, {"err", "bad request: not valid UTF-8"}}));
  EXPECT_EQ(lines[1], json({{"id", "s8"},
                            {"err",
                             "bad request: a string holds \\ud800, half of a UTF-16 surrogate pair "
                             "without its other half, which is no character"}}));
  EXPECT_TRUE(lines[2]["id"].is_null());
  EXPECT_FALSE(std::filesystem::exists(config_dir() / "settings.json"));
}

TEST_F(DeskInvoke, SessionAnswersInCompletionOrderAndWaitsForOutstandingAnswers) {
  // doctor keeps its lane for a while; the chat call is refused at once by a worker, and the
  // workspace query and the unknown name wait for nothing.
  set_env("VELUNE_BIN", write_slow_cli(root() / "velune", 1, "healthy\n").string());
  const std::string input = R"({"id": 1, "cmd": "run_velune_doctor", "args": {}})"
                            "\n"
                            R"({"id": 2, "cmd": "assistant_chat", "args": {"mode": "chat"}})"
                            "\n"
                            "\n"
                            R"({"id": 3, "cmd": "get_workspace_cwd"})"
                            "\n"
                            "not json\n"
                            R"({"id": 4, "args": {}})"
                            "\n"
                            R"({"id": 5, "cmd": "nope", "args": {}})"
                            "\n";
  const auto run = run_desk_invoke({}, input);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::vector<json> lines = json_lines(run.out);
  ASSERT_EQ(lines.size(), 6u) << run.out;

  // Every other line comes before the slow doctor's, which is still waited for.
  std::vector<json> ids;
  for (const auto& line : lines) ids.push_back(line["id"]);
  const auto position = [&](const json& id) {
    return std::find(ids.begin(), ids.end(), id) - ids.begin();
  };
  EXPECT_EQ(position(1), 5);

  for (const auto& line : lines) {
    if (line["id"] == 1) EXPECT_EQ(line, json({{"id", 1}, {"ok", "healthy\n"}}));
    if (line["id"] == 3) EXPECT_EQ(line, json({{"id", 3}, {"ok", home().string()}}));
    if (line["id"] == 5) EXPECT_EQ(line, json({{"id", 5}, {"err", "command nope not found"}}));
    if (line["id"] == 2) EXPECT_TRUE(line["err"].is_string());
    if (line["id"] == 4 || line["id"].is_null()) EXPECT_TRUE(line["err"].is_string()) << line;
  }
  EXPECT_EQ(std::count(ids.begin(), ids.end(), json(nullptr)), 1);  // the line that is not JSON
}

}  // namespace
}  // namespace velune
