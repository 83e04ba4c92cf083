/*
 * Compares the command table with the JSON description it is made from, then checks that a name
 * outside the table gets the same not-found answer however it is called. The description is read
 * at run time and set against the table's names, order, lanes and first-screen list. The unknown
 * names go through the lookup, a direct call, the dispatcher and the desk invoke program, the last
 * both as single calls and as one session.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "commands/args.hpp"
#include "commands/command_table.hpp"
#include "commands/dispatcher.hpp"
#include "common/json.hpp"
#include "support/test_env.hpp"

namespace velune {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives empty text, which json::parse rejects by throwing, so the
// test fails instead of comparing against nothing.
json read_description() {
  std::ifstream in(fs::path(VELUNE_COMMANDS_JSON), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return json::parse(text.str());
}

// The switch has no default, which lets a compiler warn about a lane without a case. Until one is
// added, such a lane yields "?" and does not match its name in the description.
std::string lane_name(Lane lane) {
  switch (lane) {
    case Lane::terminal:
      return "terminal";
    case Lane::settings:
      return "settings";
    case Lane::profiles:
      return "profiles";
    case Lane::workspace:
      return "workspace";
    case Lane::cli:
      return "cli";
    case Lane::control:
      return "control";
    case Lane::free:
      return "free";
    case Lane::chat:
      return "chat";
  }
  return "?";
}

// The table is made from commands.json at build time: the same commands in the same order,
// each where the description says it runs, and the same first screen.
TEST(CommandTable, IsTheDescribedOne) {
  const json description = read_description();
  std::vector<std::string> names;
  std::vector<std::string> first_screen;
  for (const json& command : description.at("commands")) {
    names.push_back(command.at("name"));
    // A command without the firstScreen key counts as not on the first screen.
    if (command.value("firstScreen", false)) first_screen.push_back(command.at("name"));
    const CommandSpec* spec = find_command(names.back());
    ASSERT_NE(spec, nullptr) << names.back();
    EXPECT_EQ(lane_name(spec->lane), command.at("lane")) << names.back();
  }
  // The lookups above would miss an extra entry or a changed order in the table; comparing the
  // whole lists catches both.
  std::vector<std::string> table;
  for (const CommandSpec& spec : command_table()) table.emplace_back(spec.name);
  EXPECT_EQ(table, names);
  EXPECT_EQ(std::vector<std::string>(first_screen_queries().begin(), first_screen_queries().end()),
            first_screen);
}

// The terminal's lane carries the terminal's commands (those named *_velune_terminal*) and
// nothing else, so a keystroke never waits behind other work.
TEST(CommandTable, LeavesTheTerminalsLaneToTheTerminal) {
  for (const auto& command : command_table()) {
    const bool terminals = command.name.find("_velune_terminal") != std::string_view::npos;
    // Comparing the two booleans checks both directions: a terminal command on another lane fails,
    // and so does any other command on the terminal's lane.
    EXPECT_EQ(command.lane == Lane::terminal, terminals) << command.name;
  }
}

// Names that are not in the table, the empty one among them, on each road a call can take.
class UnknownNames : public testing::SandboxTest {
 protected:
  // Near misses of a real name, by case, a trailing space or spelling: the lookup is exact and
  // neither trims nor folds.
  static constexpr const char* kNames[] = {"", "Get_Velune_Info", "get_velune_info ",
                                           "getVeluneInfo", "plugin_event_listen"};
  NullEventSink m_events;
  AppHandle m_app{m_events, std::nullopt, std::nullopt, fs::path()};
  TerminalState m_terminal;
};

TEST_F(UnknownNames, AreNotFoundInTheTableAndTheDispatcher) {
  CommandContext context{m_app, m_terminal};
  for (const char* name : kNames) {
    EXPECT_EQ(find_command(name), nullptr) << '"' << name << '"';
    const CommandResult called = call_command(context, name, json::object());
    ASSERT_FALSE(called) << '"' << name << '"';
    EXPECT_EQ(called.error(), args::not_found_text(name));

    std::promise<CommandResult> answer;
    {
      // The inner scope ends the dispatcher, which answers its accepted calls first, so the
      // promise is set before get() below. The promise is declared outside because the reply holds
      // a reference to it.
      Dispatcher dispatcher(context);
      dispatcher.submit(name, json::object(),
                        [&answer](CommandResult result) { answer.set_value(std::move(result)); });
    }
    const CommandResult dispatched = answer.get_future().get();
    ASSERT_FALSE(dispatched) << '"' << name << '"';
    EXPECT_EQ(dispatched.error(), args::not_found_text(name));
  }
  // An empty name leaves both spaces around it, hence two in a row.
  EXPECT_EQ(args::not_found_text(""), "command  not found");
}

TEST_F(UnknownNames, AreNotFoundThroughDeskInvoke) {
  std::string session_input;
  for (int i = 0; i < static_cast<int>(std::size(kNames)); ++i) {
    // An empty name is still one argument, so it makes a single call; only an empty argument list,
    // as below, starts a session.
    const auto once = testing::run_desk_invoke({kNames[i]});
    EXPECT_EQ(once.exit_code, 1) << '"' << kNames[i] << '"' << once.err;
    EXPECT_EQ(once.out, json(args::not_found_text(kNames[i])).dump() + "\n");
    session_input += json({{"id", i}, {"cmd", kNames[i]}}).dump() + "\n";
  }
  const auto session = testing::run_desk_invoke({}, session_input);
  // Failed requests are reported in their answers and do not change the session's exit code.
  ASSERT_EQ(session.exit_code, 0) << session.err;
  std::vector<json> answers;
  std::istringstream lines(session.out);
  for (std::string line; std::getline(lines, line);) answers.push_back(json::parse(line));
  ASSERT_EQ(answers.size(), std::size(kNames)) << session.out;
  for (const json& answer : answers) {
    // The id is the name's index in kNames, so an answer can be checked wherever it appears in the
    // output.
    const int id = answer.at("id");
    EXPECT_EQ(answer, json({{"id", id}, {"err", args::not_found_text(kNames[id])}}));
  }
}

}  // namespace
}  // namespace velune
