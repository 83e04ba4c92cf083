#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "cli/paths.hpp"

typedef struct _GError GError;

namespace velune {

using TextResult = Result<std::string>;

// Exit code and output left behind by a child, reduced to success or failure with a text.
TextResult interpret_captured_output(int exit_code, std::string_view out, std::string_view err);

struct CapturedRun {
  int exit_code = 0;
  std::string out;
  std::string err;
};

// Runs `argv` (argv[0] searched on PATH) with empty input, both outputs drained concurrently,
// no time limit. A start failure carries the system's error text.
Result<CapturedRun> run_captured(const std::vector<std::string>& argv);

// The operating system's words for a failed start (GLib's own wording only when it has no
// system error behind it).
std::string start_failure_text(const GError* error);

// The CLI with one argument, through cli_launch_for.
TextResult run_cli_captured(const std::filesystem::path& cli, const std::string& argument);

// First executable regular file named `name` in an absolute directory of PATH; nothing for
// names with a slash or when PATH is unset. Empty and relative elements are skipped: they
// would name whatever directory a child happens to run in (a cloned repository's "node").
std::optional<std::string> find_on_path(const std::string& name);

// The program to start, as an absolute path found here before any child changes directory:
// a name without a slash through find_on_path (PATH unset: the system's default path); a path
// with a slash made absolute against our own directory. A name not found answers the
// system's "No such file or directory".
Result<std::string> resolve_program(const std::string& program);

// cli_launch_for with the program resolved by resolve_program and a script's path made
// absolute, for a child that starts in another directory.
Result<CliLaunch> resolved_cli_launch(const std::filesystem::path& cli);

}  // namespace velune
