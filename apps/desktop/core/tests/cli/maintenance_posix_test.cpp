// A maintenance run ended while it runs, as the window does when it closes during one.
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "cli/maintenance.hpp"
#include "cli/maintenance_fixture.hpp"
#include "support/process_census.hpp"
#include "support/wait.hpp"

namespace velune {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The pids a stand-in wrote, one a line: its own, then its child's.
std::vector<long> pids_in(const fs::path& file) {
  std::vector<long> pids;
  std::istringstream lines(testing::read_file(file));
  for (long pid = 0; lines >> pid;) pids.push_back(pid);
  return pids;
}

TEST_F(Maintenance, EndingARunEndsItsWholeProcessGroupPolitelyOrByForce) {
  struct Case {
    const char* what;
    const char* body;  // writes its pid and its child's to $PIDS, then waits
  };
  const Case cases[] = {
      {"a CLI that ends when asked", "sleep 600 &\necho $$ $! > \"$PIDS\"\nwait\n"},
      {"a CLI that ignores the request",
       "trap '' TERM\nsleep 600 &\necho $$ $! > \"$PIDS\"\nwhile :; do sleep 1; done\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path pids_file = root() / (std::string(c.what) + ".pids");
    set_env("PIDS", pids_file.string());
    set_env("VELUNE_BIN", write_script(root() / "velune", c.body).string());
    MaintenanceRuns runs;
    std::vector<MaintenanceRuns::Ended> told;
    runs.on_ended([&](const MaintenanceRuns::Ended& ended) { told.push_back(ended); });

    AppHandle app{m_events, std::nullopt, std::nullopt, fs::path()};
    std::optional<TextResult> result;
    std::thread doctor([&] { result = runs.run(app, MaintenanceKind::doctor); });
    ASSERT_TRUE(testing::eventually([&] { return pids_in(pids_file).size() == 2; }));
    EXPECT_EQ(runs.running(), std::vector<MaintenanceKind>{MaintenanceKind::doctor});

    runs.end_all(300ms);
    doctor.join();
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(*result);
    for (long pid : pids_in(pids_file)) {
      EXPECT_TRUE(testing::eventually([&] { return !testing::process_running(pid); })) << pid;
    }
    EXPECT_TRUE(runs.running().empty());
    EXPECT_TRUE(told.empty()) << "an ended run is not reported as one that ended by itself";
  }
}

TEST_F(Maintenance, SaysHowEachRunEndedAndEndsRunsStartedAfterTheEnd) {
  set_env("VELUNE_BIN", write_answering_cli(root() / "velune", {{"doctor", {"all good\n"}},
                                                                {"update", {"", "offline\n", 3}}})
                            .string());
  MaintenanceRuns runs;
  std::vector<MaintenanceRuns::Ended> told;
  runs.on_ended([&](const MaintenanceRuns::Ended& ended) { told.push_back(ended); });
  AppHandle app{m_events, std::nullopt, std::nullopt, fs::path()};

  ASSERT_TRUE(runs.run(app, MaintenanceKind::doctor));
  ASSERT_FALSE(runs.run(app, MaintenanceKind::update));
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0].kind, MaintenanceKind::doctor);
  EXPECT_TRUE(told[0].ok);
  EXPECT_EQ(told[0].text, "all good\n");
  EXPECT_EQ(told[1].kind, MaintenanceKind::update);
  EXPECT_FALSE(told[1].ok);
  EXPECT_EQ(told[1].text, "\noffline\n");

  // Once the application ends its runs, a run that starts late does not outlive it.
  set_env("VELUNE_BIN", write_script(root() / "slow", "sleep 600\n").string());
  runs.end_all(0ms);
  EXPECT_FALSE(runs.run(app, MaintenanceKind::repair));  // returns: forced as it started
  EXPECT_EQ(told.size(), 2u);
}

}  // namespace
}  // namespace velune
