/*
 * Runs the CLI's doctor, repair and update subcommands as child processes and tracks those in
 * progress. The run_velune functions go through one process-wide MaintenanceRuns, whose run()
 * registers an entry, waits for the CLI's result, removes the entry and then tells the listener.
 * The list, the listener and the ending flag are shared between threads under one mutex, which is
 * not held while the CLI runs or the listener is called.
 */
#include "cli/maintenance.hpp"

#include "cli/paths.hpp"

namespace velune {

namespace {

const char* subcommand(MaintenanceKind kind) {
  switch (kind) {
    case MaintenanceKind::doctor:
      return "doctor";
    case MaintenanceKind::repair:
      return "repair";
    case MaintenanceKind::update:
      break;
  }
  return "update";
}

}  // namespace

std::string_view maintenance_label(MaintenanceKind kind) {
  switch (kind) {
    case MaintenanceKind::doctor:
      return "诊断";
    case MaintenanceKind::repair:
      return "修复 velune";
    case MaintenanceKind::update:
      break;
  }
  return "检测并更新 velune";
}

// The CLI's own subcommands, passed through unchanged: the desktop adds no words of its own.
TextResult run_velune_doctor(const AppHandle& app) {
  return maintenance_runs().run(app, MaintenanceKind::doctor);
}

TextResult run_velune_repair(const AppHandle& app) {
  return maintenance_runs().run(app, MaintenanceKind::repair);
}

TextResult run_velune_update(const AppHandle& app) {
  return maintenance_runs().run(app, MaintenanceKind::update);
}

std::vector<MaintenanceKind> MaintenanceRuns::running() const {
  std::lock_guard lock(m_mutex);
  std::vector<MaintenanceKind> kinds;
  for (const Run& run : m_runs) kinds.push_back(run.kind);
  return kinds;
}

void MaintenanceRuns::end_all(std::chrono::milliseconds grace) {
  std::vector<std::shared_ptr<platform::RunStop>> stops;
  {
    std::lock_guard lock(m_mutex);
    // Set under the same lock that copies the stops: a run is either in this copy or sees the flag
    // when it registers, so none slips between.
    m_ending = true;
    for (const Run& run : m_runs) stops.push_back(run.stop);
  }
  // Without the lock: a run that ends takes it to leave the list.
  for (const auto& stop : stops) stop->end(grace);
}

void MaintenanceRuns::on_ended(Listener listener) {
  std::lock_guard lock(m_mutex);
  m_listener = std::move(listener);
}

// The iterator stays valid while other runs come and go, because std::list keeps iterators to
// untouched elements.
TextResult MaintenanceRuns::run(const AppHandle& app, MaintenanceKind kind) {
  std::list<Run>::iterator entry;
  {
    std::lock_guard lock(m_mutex);
    entry = m_runs.insert(m_runs.end(), Run{kind, std::make_shared<platform::RunStop>()});
    if (m_ending) entry->stop->end(std::chrono::milliseconds(0));
  }
  TextResult result = run_cli_captured(locate_velune_cli(app), subcommand(kind), entry->stop.get());
  Listener listener;
  Ended ended{kind, result.ok(), result ? result.value() : result.error()};
  {
    std::lock_guard lock(m_mutex);
    // Read before the erase, which destroys the entry and its pointer to the stop.
    const bool stopped = entry->stop->ended();
    m_runs.erase(entry);
    // Copied under the lock and called after it, so a listener may call running() without
    // deadlocking.
    if (!stopped) listener = m_listener;
  }
  if (listener) listener(ended);
  return result;
}

MaintenanceRuns& maintenance_runs() {
  // Never destroyed: a run may still be going while the process ends.
  static auto* runs = new MaintenanceRuns;
  return *runs;
}

}  // namespace velune
