/*
 * Each call locates the CLI afresh and returns one subcommand's captured text.
 */
#pragma once

#include "cli/process.hpp"
#include "common/app_handle.hpp"

namespace velune {

TextResult run_velune_doctor(const AppHandle& app);
TextResult run_velune_repair(const AppHandle& app);
TextResult run_velune_update(const AppHandle& app);

}  // namespace velune
