/*
 * Runs child processes to completion through GIO and turns their output into text or an error.
 * run_captured is the base: it reports the exit code and raw bytes, and fails only if the child
 * cannot be started or its pipes cannot be served. run_cli_captured adds the launch prefix for a
 * given CLI path and passes the result to interpret_captured_output, where a non-zero exit becomes
 * an error.
 */
#include "velune/process.hpp"

#include <gio/gio.h>

#include "common/gobject_ptr.hpp"
#include "common/text.hpp"
#include "velune/paths.hpp"

namespace velune {

// Exit 0 with "ok" on stdout answers "ok" and drops stderr; stderr is the answer only when stdout
// is empty. A failure carries both, joined by a newline.
TextResult interpret_captured_output(int exit_code, std::string_view out, std::string_view err) {
  std::string stdout_text = lossy_utf8(out);
  std::string stderr_text = lossy_utf8(err);
  if (exit_code != 0) return make_error(stdout_text + "\n" + stderr_text);
  if (!stdout_text.empty()) return stdout_text;
  return stderr_text;
}

namespace {

std::string bytes_of(GBytes* bytes) {
  if (!bytes) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  return std::string(data ? data : "", size);
}

}  // namespace

Result<CapturedRun> run_captured(const std::vector<std::string>& argv) {
  // Borrows the strings of argv, which must stay unchanged until the child is started; GIO needs
  // the closing null.
  std::vector<const gchar*> args;
  args.reserve(argv.size() + 1);
  for (const auto& arg : argv) args.push_back(arg.c_str());
  args.push_back(nullptr);

  GErrorPtr error;
  GObjectPtr<GSubprocess> child(g_subprocess_newv(
      args.data(),
      static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                    G_SUBPROCESS_FLAGS_STDERR_PIPE),
      error.out()));
  if (!child) return make_error(error.message());

  GBytes* out = nullptr;
  GBytes* err = nullptr;
  // Closes the child's input at once and drains both pipes together, so a child that fills
  // one pipe while we read the other cannot deadlock.
  GBytes* no_input = g_bytes_new_static("", 0);
  const gboolean done =
      g_subprocess_communicate(child.get(), no_input, nullptr, &out, &err, error.out());
  g_bytes_unref(no_input);
  // The bytes are copied here, before the unrefs; a null buffer becomes an empty string.
  CapturedRun run{0, bytes_of(out), bytes_of(err)};
  if (out) g_bytes_unref(out);
  if (err) g_bytes_unref(err);
  if (!done) {
    // Even after a pipe error the child is waited for, so this blocks until it ends.
    g_subprocess_wait(child.get(), nullptr, nullptr);
    return make_error(error.message());
  }
  if (g_subprocess_get_if_exited(child.get())) {
    run.exit_code = g_subprocess_get_exit_status(child.get());
  } else {
    // Shell convention: a child ended by signal 9 reports 137, so callers see a non-zero code.
    run.exit_code = 128 + g_subprocess_get_term_sig(child.get());
  }
  return run;
}

TextResult run_cli_captured(const std::filesystem::path& cli, const std::string& argument) {
  const CliLaunch launch = cli_launch_for(cli);
  std::vector<std::string> argv{launch.program};
  argv.insert(argv.end(), launch.leading_args.begin(), launch.leading_args.end());
  argv.push_back(argument);
  auto run = run_captured(argv);
  if (!run) return std::move(run).take_error();
  return interpret_captured_output(run.value().exit_code, run.value().out, run.value().err);
}

std::optional<std::string> find_on_path(const std::string& name) {
  // Names with a directory part are not looked up on PATH.
  if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  gchar* found = g_find_program_in_path(name.c_str());
  if (!found) return std::nullopt;
  std::string path = lossy_utf8(found);
  g_free(found);
  return path;
}

}  // namespace velune
