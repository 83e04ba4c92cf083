/*
 * Checks how the shell gets ready to start: running a job on a thread with a chosen stack,
 * building the app context from an asset table, and reading the environment switches. The
 * environment tests set process-wide variables through the sandbox fixture, then call the code
 * that reads or clears them. The development server switch is process state too:
 * build_app_context, is_app_uri and script_url_pattern all answer by it, so its test has to turn
 * it off again.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <thread>

#include "shell/bridge/app_context.hpp"
#include "shell/bridge/environment.hpp"
#include "shell/bridge/url_policy.hpp"
#include "support/test_env.hpp"

namespace velune::shell {
namespace {

TEST(ContextThread, RunsTheJobOnAThreadWithTheRequestedStack) {
  std::size_t stack = 0;
  std::thread::id runner;
  // The job writes plain locals that are read right after the call, so the call may return only
  // once the job has ended.
  Status status = run_on_thread_with_stack(kContextThreadStack, [&] {
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
    runner = std::this_thread::get_id();
  });
  ASSERT_TRUE(status) << status.error();
  EXPECT_GE(stack, std::size_t{8} << 20);
  EXPECT_NE(runner, std::this_thread::get_id());
}

TEST(ContextThread, ReportsTheSystemsReasonWhenNoThreadCanBeMade) {
  bool ran = false;
  // 1 << 62 bytes is more than a 64-bit process can map, so thread creation must fail; the job
  // must not then run on the caller's thread instead.
  Status status = run_on_thread_with_stack(std::size_t{1} << 62, [&] { ran = true; });
  EXPECT_FALSE(status);
  EXPECT_FALSE(status.error().empty());
  EXPECT_FALSE(ran);
}

TEST(AppContext, CannotBeBuiltWithoutThePage) {
  static const std::uint8_t none[] = {0};
  // The table is not empty, so what makes the build fail is the lack of a page.
  const EmbeddedAsset only_script[] = {{"/assets/a.js", none, 0}};
  EXPECT_FALSE(build_app_context(only_script));
  auto built = build_app_context(embedded_assets());
  ASSERT_TRUE(built) << built.error();
  EXPECT_EQ(built.value().window.url, "velune-desk://localhost/");
}

class InspectorVariables : public velune::testing::SandboxTest {};

TEST_F(InspectorVariables, AreClearedUnlessAutomationIsOn) {
  // Both variables are set anew in each round, because the round without automation removes them.
  for (bool automation : {false, true}) {
    set_env("WEBKIT_INSPECTOR_SERVER", "127.0.0.1:9222");
    set_env("WEBKIT_INSPECTOR_HTTP_SERVER", "127.0.0.1:9223");
    prepare_environment(automation);
    EXPECT_EQ(std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr, automation);
    EXPECT_EQ(std::getenv("WEBKIT_INSPECTOR_HTTP_SERVER") != nullptr, automation);
  }
  for (auto [value, on] : {std::pair{"1", true}, std::pair{"0", false}, std::pair{"true", false},
                           std::pair{"", false}}) {
    set_env("VELUNE_DESK_AUTOMATION", value);
    EXPECT_EQ(automation_requested(), on) << value;
  }
}

TEST_F(InspectorVariables, TheDevelopmentServerSwitchIsIgnoredByBuildsNotMadeForIt) {
  set_env("VELUNE_DESK_DEV_SERVER", "1");
#if defined(VELUNE_DESK_DEV_SERVER) && !defined(NDEBUG)
  EXPECT_TRUE(dev_server_requested());
#else
  EXPECT_FALSE(dev_server_requested());
#endif
}

TEST(DevelopmentServer, MakesItsOriginThePagesOwnInsteadOfTheEmbeddedOne) {
  // Every answer is collected before the switch goes back, and the assertions come after: a
  // failing ASSERT_TRUE returns at once and would leave the switch on for later tests.
  use_dev_server(true);
  auto built = build_app_context(embedded_assets());
  const bool dev_page = is_app_uri("http://127.0.0.1:1420/src/main.tsx");
  const bool embedded_page = is_app_uri("velune-desk://localhost/");
  // Port 14200 begins with 1420, so a bare prefix comparison would wrongly accept it.
  const bool near_miss = is_app_uri("http://127.0.0.1:14200/");
  // The engine's script patterns carry no port; without this the page would get no bridge.
  const std::string dev_pattern = script_url_pattern();
  use_dev_server(false);
  EXPECT_EQ(dev_pattern, "http://127.0.0.1/*");
  EXPECT_EQ(script_url_pattern(), "velune-desk://localhost/*");
  ASSERT_TRUE(built) << built.error();
  EXPECT_EQ(built.value().window.url, "http://127.0.0.1:1420/");
  EXPECT_TRUE(dev_page);
  EXPECT_FALSE(embedded_page);
  EXPECT_FALSE(near_miss);
  EXPECT_TRUE(is_app_uri("velune-desk://localhost/"));
}

}  // namespace
}  // namespace velune::shell
