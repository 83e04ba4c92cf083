#include "cli/process.hpp"

#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "cli/paths.hpp"
#include "common/gobject_ptr.hpp"
#include "common/text.hpp"

namespace velune {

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

// GLib folds the errno of a failed exec into a GSpawnError code; this undoes the folding.
int spawn_errno(const GError* error) {
  if (!error || error->domain != G_SPAWN_ERROR) return 0;
  switch (error->code) {
    case G_SPAWN_ERROR_ACCES:
      return EACCES;
    case G_SPAWN_ERROR_PERM:
      return EPERM;
    case G_SPAWN_ERROR_TOO_BIG:
      return E2BIG;
    case G_SPAWN_ERROR_NOEXEC:
      return ENOEXEC;
    case G_SPAWN_ERROR_NAMETOOLONG:
      return ENAMETOOLONG;
    case G_SPAWN_ERROR_NOENT:
      return ENOENT;
    case G_SPAWN_ERROR_NOMEM:
      return ENOMEM;
    case G_SPAWN_ERROR_NOTDIR:
      return ENOTDIR;
    case G_SPAWN_ERROR_LOOP:
      return ELOOP;
    case G_SPAWN_ERROR_TXTBUSY:
      return ETXTBSY;
    case G_SPAWN_ERROR_IO:
      return EIO;
    case G_SPAWN_ERROR_NFILE:
      return ENFILE;
    case G_SPAWN_ERROR_MFILE:
      return EMFILE;
    case G_SPAWN_ERROR_INVAL:
      return EINVAL;
    case G_SPAWN_ERROR_ISDIR:
      return EISDIR;
    case G_SPAWN_ERROR_LIBBAD:
      return ELIBBAD;
    default:
      return 0;
  }
}

}  // namespace

std::string start_failure_text(const GError* error) {
  if (const int number = spawn_errno(error)) return os_error_text(number);
  return error && error->message ? error->message : os_error_text(EINVAL);
}

Result<CapturedRun> run_captured(const std::vector<std::string>& argv) {
  // GLib refuses an empty program name outright; exec would not find it either.
  if (argv.empty() || argv.front().empty()) return make_error(os_error_text(ENOENT));
  // A NUL would silently cut an argument short.
  for (const auto& arg : argv) {
    if (arg.find('\0') != std::string::npos) return make_error(os_error_text(EINVAL));
  }
  auto program = resolve_program(argv.front());
  if (!program) return std::move(program).take_error();
  std::vector<const gchar*> args;
  args.reserve(argv.size() + 1);
  args.push_back(program.value().c_str());
  for (std::size_t i = 1; i < argv.size(); ++i) args.push_back(argv[i].c_str());
  args.push_back(nullptr);

  GErrorPtr error;
  GObjectPtr<GSubprocess> child(g_subprocess_newv(
      args.data(),
      static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                    G_SUBPROCESS_FLAGS_STDERR_PIPE),
      error.out()));
  if (!child) return make_error(start_failure_text(error.get()));

  GBytes* out = nullptr;
  GBytes* err = nullptr;
  // Closes the child's input at once and drains both pipes together, so a child that fills
  // one pipe while we read the other cannot deadlock.
  GBytes* no_input = g_bytes_new_static("", 0);
  const gboolean done =
      g_subprocess_communicate(child.get(), no_input, nullptr, &out, &err, error.out());
  g_bytes_unref(no_input);
  CapturedRun run{0, bytes_of(out), bytes_of(err)};
  if (out) g_bytes_unref(out);
  if (err) g_bytes_unref(err);
  if (!done) {
    g_subprocess_wait(child.get(), nullptr, nullptr);
    return make_error(error.message());
  }
  if (g_subprocess_get_if_exited(child.get())) {
    run.exit_code = g_subprocess_get_exit_status(child.get());
  } else {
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

namespace {

std::optional<std::string> search_directories(std::string_view search, const std::string& name) {
  for (;;) {
    const std::size_t colon = search.find(':');
    const std::string_view dir = search.substr(0, colon);
    if (dir.starts_with('/')) {
      std::string candidate(dir);
      if (candidate.back() != '/') candidate += '/';
      candidate += name;
      struct stat info {};
      if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
          ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    if (colon == std::string_view::npos) return std::nullopt;
    search.remove_prefix(colon + 1);
  }
}

}  // namespace

std::optional<std::string> find_on_path(const std::string& name) {
  // Names with a directory part are not looked up on PATH.
  if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  const char* search = std::getenv("PATH");
  if (!search) return std::nullopt;
  auto found = search_directories(search, name);
  if (!found) return std::nullopt;
  return lossy_utf8(*found);
}

Result<std::string> resolve_program(const std::string& program) {
  if (program.empty()) return make_error(os_error_text(ENOENT));
  if (program.find('\0') != std::string::npos) return make_error(os_error_text(EINVAL));
  if (program.find('/') != std::string::npos) {
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(program, ec);
    if (ec) return make_error(os_error_text(ec.value()));
    return absolute.string();
  }
  const char* search = std::getenv("PATH");
  auto found = search_directories(search ? search : "/usr/local/bin:/usr/bin:/bin", program);
  if (!found) return make_error(os_error_text(ENOENT));
  return std::move(*found);
}

Result<CliLaunch> resolved_cli_launch(const std::filesystem::path& cli) {
  CliLaunch launch = cli_launch_for(cli);
  auto program = resolve_program(launch.program);
  if (!program) return std::move(program).take_error();
  launch.program = std::move(program).value();
  for (auto& arg : launch.leading_args) {
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(arg, ec);
    if (!ec && !arg.empty()) arg = absolute.string();
  }
  return launch;
}

}  // namespace velune
