#pragma once

#include <filesystem>
#include <string>

#include "cli/paths.hpp"
#include "common/result.hpp"
#include "platform/process.hpp"

namespace velune {

using TextResult = Result<std::string>;

// Exit code and output left behind by a child, reduced to success or failure with a text.
TextResult interpret_captured_output(int exit_code, std::string_view out, std::string_view err);

// The CLI with one argument, through cli_launch_for; `stop` lets another thread end it.
TextResult run_cli_captured(const std::filesystem::path& cli, const std::string& argument,
                            platform::RunStop* stop = nullptr);

// cli_launch_for with the program resolved by platform::resolve_program and a script's path
// made absolute, for a child that starts in another directory.
Result<CliLaunch> resolved_cli_launch(const std::filesystem::path& cli);

}  // namespace velune
