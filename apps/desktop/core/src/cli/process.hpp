#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"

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

// First executable regular file named `name` in a directory of PATH (an empty element is the
// current directory); nothing for names with a slash or when PATH is unset.
std::optional<std::string> find_on_path(const std::string& name);

}  // namespace velune
