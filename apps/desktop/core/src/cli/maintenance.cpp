#include "cli/maintenance.hpp"

#include "cli/paths.hpp"

namespace velune {

// The CLI's own subcommands, passed through unchanged: the desktop adds no words of its own.
TextResult run_velune_doctor(const AppHandle& app) {
  return run_cli_captured(locate_velune_cli(app), "doctor");
}

TextResult run_velune_repair(const AppHandle& app) {
  return run_cli_captured(locate_velune_cli(app), "repair");
}

TextResult run_velune_update(const AppHandle& app) {
  return run_cli_captured(locate_velune_cli(app), "update");
}

}  // namespace velune
