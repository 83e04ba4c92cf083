/*
 * Runs the maintenance commands against a CLI that each test names through VELUNE_BIN, then checks
 * the answer or the error. The variable must be set before the call, since the call is what starts
 * the CLI.
 */
#include <gtest/gtest.h>

#include "cli/maintenance_fixture.hpp"

namespace velune {
namespace {

namespace fs = std::filesystem;
using testing::system_words;
using testing::SystemFailure;

TEST_F(Maintenance, EachCommandPassesItsSubcommandAndTheCliOutputThrough) {
  // Reports on stdout for doctor, only on stderr for repair, fails with both for update.
  const fs::path cli =
      write_answering_cli(root() / "velune", {{"doctor", {"doctor report\n", "", 0, true}},
                                              {"repair", {"", "repaired\n"}},
                                              {"update", {"out\n", "err\n", 2}}});
  set_env("VELUNE_BIN", cli.string());

  const CommandResult doctor = call("run_velune_doctor");
  ASSERT_TRUE(doctor) << doctor.error();
  // The CLI's first output line is the argument it received, so an extra or missing argument would
  // change this text.
  EXPECT_EQ(doctor.value(), ordered_json("doctor\ndoctor report\n"));  // the one argument

  const CommandResult repair = call("run_velune_repair");
  ASSERT_TRUE(repair) << repair.error();
  // stdout was empty, so stderr becomes the answer.
  EXPECT_EQ(repair.value(), ordered_json("repaired\n"));

  const CommandResult update = call("run_velune_update");
  ASSERT_FALSE(update);
  // A failure joins stdout, a newline and stderr; "out\n" already ends in one, hence the blank
  // line.
  EXPECT_EQ(update.error(), "out\n\nerr\n");
}

TEST_F(Maintenance, ACliThatPrintsNothingAnswersTheEmptyText) {
  set_env("VELUNE_BIN", write_answering_cli(root() / "velune", {}).string());
  const CommandResult doctor = call("run_velune_doctor");
  ASSERT_TRUE(doctor) << doctor.error();
  EXPECT_EQ(doctor.value(), ordered_json(""));
}

TEST_F(Maintenance, AMissingOrEmptyCliPathAnswersTheStartFailure) {
  // An empty variable is still used as the program, not treated as unset.
  for (const std::string bin : {(root() / "absent").string(), std::string()}) {
    set_env("VELUNE_BIN", bin);
    const CommandResult repair = call("run_velune_repair");
    ASSERT_FALSE(repair) << bin;
    EXPECT_EQ(repair.error(), system_words(SystemFailure::kMissingProgram)) << bin;
  }
}
}  // namespace
}  // namespace velune
