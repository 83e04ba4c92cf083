/*
 * Checks when automation may be switched on and which variables startup removes from the
 * environment. The decision itself is a pure function tried with a table; the fixture test then
 * runs the functions that read and change the real process environment.
 */
#include "shell/bridge/environment.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "build_info.hpp"
#include "support/test_env.hpp"

namespace velune::shell {
namespace {

TEST(AutomationSwitch, OpensOnlyABuildWithAutomationAndOnlyForExactlyOne) {
  struct Case {
    bool built_in;
    const char* value;
    bool allowed;
  };
  // A null value stands for an unset variable. The match is on the whole text, so "1 " and "11"
  // fail although they begin with 1.
  for (const Case& c : {
           Case{true, "1", true},
           Case{false, "1", false},  // a release build ignores the switch
           Case{false, nullptr, false},
           Case{true, nullptr, false},
           Case{true, "", false},
           Case{true, "0", false},
           Case{true, "true", false},
           Case{true, "1 ", false},
           Case{true, "11", false},
       }) {
    EXPECT_EQ(automation_allowed(c.built_in, c.value), c.allowed)
        << "built_in=" << c.built_in << " value=" << (c.value ? c.value : "(unset)");
  }
}

class ProcessEnvironment : public velune::testing::SandboxTest {};

TEST_F(ProcessEnvironment, TheSwitchFollowsThisBuildAndTheVariablesGoBeforeAnyThreadRuns) {
  set_env("VELUNE_DESK_AUTOMATION", "1");
  // Compared with the build's own constant, so the test holds in builds with and without
  // automation.
  EXPECT_EQ(automation_requested(), build_info::automation);

  set_env("WEBKIT_INSPECTOR_SERVER", "127.0.0.1:9");
  set_env("WEBKIT_INSPECTOR_HTTP_SERVER", "127.0.0.1:9");
  set_env("DESKTOP_AUTOSTART_ID", "10d1b2");
  // The call with true has to come first: the call with false removes the inspector variables, and
  // nothing would be left to show that automation keeps them.
  prepare_environment(true);
  EXPECT_NE(std::getenv("WEBKIT_INSPECTOR_SERVER"), nullptr);
  // GTK would drop it later, while the first screen's queries read the environment.
  EXPECT_EQ(std::getenv("DESKTOP_AUTOSTART_ID"), nullptr);
  prepare_environment(false);
  EXPECT_EQ(std::getenv("WEBKIT_INSPECTOR_SERVER"), nullptr);
  EXPECT_EQ(std::getenv("WEBKIT_INSPECTOR_HTTP_SERVER"), nullptr);
}

}  // namespace
}  // namespace velune::shell
