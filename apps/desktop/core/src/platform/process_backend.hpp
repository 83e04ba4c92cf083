#pragma once
// What each system's process backend (process_<system>.cpp) gives the portable part
// (process.cpp), which checks every request before handing it on.

#include <string>
#include <vector>

#include "common/result.hpp"
#include "platform/process.hpp"

namespace velune::platform::backend {

// The system's words for a program that is not there, and for an argument it cannot take.
Error program_not_found();
Error invalid_argument();

// The requests, checked: a program is named, and no text holds a NUL.
Result<ChildProcess> spawn_piped(const SpawnRequest& request);
Result<CapturedRun> run_captured(const std::vector<std::string>& argv, RunStop* stop);
Status launch_detached(const std::vector<std::string>& argv);
Status launch_detached_as(const std::string& program, const std::vector<std::string>& argv);

}  // namespace velune::platform::backend
