/*
 * Entry points for three CLI maintenance runs, each answering text or an error.
 */
#pragma once

#include "commands/app_handle.hpp"
#include "velune/process.hpp"

namespace velune {

TextResult run_velune_doctor(const AppHandle& app);
TextResult run_velune_repair(const AppHandle& app);
TextResult run_velune_update(const AppHandle& app);

}  // namespace velune
