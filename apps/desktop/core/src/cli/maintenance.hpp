#pragma once

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "cli/process.hpp"
#include "common/app_handle.hpp"

namespace velune {

enum class MaintenanceKind { doctor, repair, update };

// What the page calls the run: "诊断", "修复 velune", "检测并更新 velune".
std::string_view maintenance_label(MaintenanceKind kind);

TextResult run_velune_doctor(const AppHandle& app);
TextResult run_velune_repair(const AppHandle& app);
TextResult run_velune_update(const AppHandle& app);

// The maintenance runs going on in this process, so that the window can ask before it closes
// while one runs, end them when the application ends, and say how one ended.
class MaintenanceRuns {
 public:
  struct Ended {
    MaintenanceKind kind;
    bool ok;
    std::string text;  // the CLI's output, or the failure's text
  };
  using Listener = std::function<void(const Ended&)>;

  // The time a run has to end by itself when asked to.
  static constexpr std::chrono::milliseconds kEndGrace{2000};

  // The kinds running now, in the order they started.
  std::vector<MaintenanceKind> running() const;

  // Ends every run going on and every one that starts from now on: each run's whole process
  // group is asked to end, what is left of it forced after `grace`. Returns once they have ended.
  void end_all(std::chrono::milliseconds grace = kEndGrace);

  // Called on the run's thread as each run ends (not for runs that end_all() ended). One
  // listener; an empty one removes it.
  void on_ended(Listener listener);

  // Runs the CLI's maintenance subcommand as one of these runs.
  TextResult run(const AppHandle& app, MaintenanceKind kind);

 private:
  struct Run {
    MaintenanceKind kind;
    std::shared_ptr<platform::RunStop> stop;  // shared with end_all(), which may outlast it
  };
  mutable std::mutex m_mutex;
  std::list<Run> m_runs;
  Listener m_listener;
  bool m_ending = false;
};

// The process's maintenance runs: those the commands start.
MaintenanceRuns& maintenance_runs();

}  // namespace velune
