#include <gtest/gtest.h>

#include "commands/command_table.hpp"
#include "support/test_env.hpp"

namespace velune {
namespace {

namespace fs = std::filesystem;

// The maintenance commands through the command table, as the page calls them.
class Maintenance : public testing::SandboxTest {
 protected:
  CommandResult call(const char* name) {
    AppHandle app{m_events, std::nullopt, std::nullopt, fs::path()};
    CommandContext context{app, m_terminal};
    return call_command(context, name, json::object());
  }

  NullEventSink m_events;
  TerminalState m_terminal;
};

TEST_F(Maintenance, EachCommandPassesItsSubcommandAndTheCliOutputThrough) {
  // Reports on stdout for doctor, only on stderr for repair, fails with both for update.
  const fs::path cli = write_script(root() / "velune",
                                    "case \"$1\" in\n"
                                    "  doctor) echo \"doctor: $#\";;\n"
                                    "  repair) echo 'repaired' >&2;;\n"
                                    "  update) echo 'out'; echo 'err' >&2; exit 2;;\n"
                                    "esac\n");
  set_env("VELUNE_BIN", cli.string());

  const CommandResult doctor = call("run_velune_doctor");
  ASSERT_TRUE(doctor);
  EXPECT_EQ(doctor.value(), ordered_json("doctor: 1\n"));

  const CommandResult repair = call("run_velune_repair");
  ASSERT_TRUE(repair);
  EXPECT_EQ(repair.value(), ordered_json("repaired\n"));

  const CommandResult update = call("run_velune_update");
  ASSERT_FALSE(update);
  EXPECT_EQ(update.error(), "out\n\nerr\n");
}

TEST_F(Maintenance, ACliThatPrintsNothingAnswersTheEmptyText) {
  set_env("VELUNE_BIN", write_script(root() / "velune", "exit 0\n").string());
  const CommandResult doctor = call("run_velune_doctor");
  ASSERT_TRUE(doctor);
  EXPECT_EQ(doctor.value(), ordered_json(""));
}

TEST_F(Maintenance, AMissingOrEmptyCliPathAnswersTheStartFailure) {
  for (const std::string bin : {(root() / "absent").string(), std::string()}) {
    set_env("VELUNE_BIN", bin);
    const CommandResult repair = call("run_velune_repair");
    ASSERT_FALSE(repair) << bin;
    EXPECT_EQ(repair.error(), "No such file or directory") << bin;
  }
}

TEST_F(Maintenance, AJsCliRunsUnderNodeWithTheSubcommand) {
  set_env("VELUNE_BIN", VELUNE_STAND_IN_CLI);
  const CommandResult doctor = call("run_velune_doctor");
  ASSERT_TRUE(doctor) << doctor.error();
  const std::string text = doctor.value().get<std::string>();
  EXPECT_EQ(text.rfind("velune doctor (development stand-in)\n", 0), 0u) << text;
  EXPECT_NE(text.find(std::string("cli ") + VELUNE_STAND_IN_CLI), std::string::npos) << text;
}

}  // namespace
}  // namespace velune
