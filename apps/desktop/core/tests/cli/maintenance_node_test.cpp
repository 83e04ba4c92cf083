// The maintenance commands with the CLI's own form, a ".js" file, which runs under node (the
// Windows suite's prefix has no node).
#include <gtest/gtest.h>

#include "cli/maintenance_fixture.hpp"

namespace velune {
namespace {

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
