/*
 * Runs the CLI with one argument and reduces what the child leaves behind to a text or an error.
 * Both launch functions start from cli_launch_for(); resolved_cli_launch() only prepares the
 * launch and starts nothing.
 */
#include "cli/process.hpp"

#include "cli/paths.hpp"
#include "common/text.hpp"

namespace velune {

TextResult interpret_captured_output(int exit_code, std::string_view out, std::string_view err) {
  std::string stdout_text = lossy_utf8(out);
  std::string stderr_text = lossy_utf8(err);
  // The newline is added even when one stream is empty: no output and "bad" on stderr give
  // "\nbad".
  if (exit_code != 0) return make_error(stdout_text + "\n" + stderr_text);
  // On success stderr counts only when stdout is empty; otherwise it is dropped.
  if (!stdout_text.empty()) return stdout_text;
  return stderr_text;
}

TextResult run_cli_captured(const std::filesystem::path& cli, const std::string& argument,
                            platform::RunStop* stop) {
  const CliLaunch launch = cli_launch_for(cli);
  std::vector<std::string> argv{launch.program};
  argv.insert(argv.end(), launch.leading_args.begin(), launch.leading_args.end());
  // For a script the order matters: "node", the script's path, then the subcommand.
  argv.push_back(argument);
  auto run = platform::run_captured(argv, stop);
  if (!run) return std::move(run).take_error();
  return interpret_captured_output(run.value().exit_code, run.value().out, run.value().err);
}

Result<CliLaunch> resolved_cli_launch(const std::filesystem::path& cli) {
  CliLaunch launch = cli_launch_for(cli);
  auto program = platform::resolve_program(launch.program);
  if (!program) return std::move(program).take_error();
  launch.program = std::move(program).value();
  for (auto& arg : launch.leading_args) {
    std::error_code ec;
    // Relative paths resolve against this process's current directory, so this must happen before
    // a child starts elsewhere. An empty or unconvertible argument stays as written.
    const auto absolute = std::filesystem::absolute(utf8_path(arg), ec);
    if (!ec && !arg.empty()) arg = path_string(absolute);
  }
  return launch;
}

}  // namespace velune
