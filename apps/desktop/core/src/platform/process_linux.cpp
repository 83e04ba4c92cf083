// Child processes over GSubprocess. GLib's worker thread reaps every child it started, so a
// child that nobody waits for leaves no zombie.
#include <gio/gio.h>
#include <gio/gunixinputstream.h>
#include <gio/gunixoutputstream.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "common/gobject_ptr.hpp"
#include "common/text.hpp"
#include "platform/process.hpp"
#include "platform/process_backend.hpp"

namespace velune::platform {

namespace {

constexpr auto kAllPiped =
    static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                  G_SUBPROCESS_FLAGS_STDERR_PIPE);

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

// The operating system's words for a failed start (GLib's own wording only when it has no
// system error behind it).
std::string start_failure_text(const GError* error) {
  if (const int number = spawn_errno(error)) return os_error_text(number);
  return error && error->message ? error->message : os_error_text(EINVAL);
}

std::vector<const gchar*> c_argv(const std::vector<std::string>& argv) {
  std::vector<const gchar*> args;
  args.reserve(argv.size() + 1);
  for (const auto& arg : argv) args.push_back(arg.c_str());
  args.push_back(nullptr);
  return args;
}

std::string bytes_of(GBytes* bytes) {
  if (!bytes) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  return std::string(data ? data : "", size);
}

int exit_code_of(GSubprocess* child) {
  if (g_subprocess_get_if_exited(child)) return g_subprocess_get_exit_status(child);
  return 128 + g_subprocess_get_term_sig(child);
}

// The descriptor leaves the stream's ownership: the stream no longer closes it.
PipeEnd take_fd(GOutputStream* stream) {
  if (!stream) return {};
  g_unix_output_stream_set_close_fd(G_UNIX_OUTPUT_STREAM(stream), FALSE);
  return PipeEnd(g_unix_output_stream_get_fd(G_UNIX_OUTPUT_STREAM(stream)));
}

PipeEnd take_fd(GInputStream* stream) {
  if (!stream) return {};
  g_unix_input_stream_set_close_fd(G_UNIX_INPUT_STREAM(stream), FALSE);
  return PipeEnd(g_unix_input_stream_get_fd(G_UNIX_INPUT_STREAM(stream)));
}

// argv with its program resolved here, before the child may change directory.
Result<std::vector<std::string>> resolved_argv(const std::vector<std::string>& argv) {
  auto program = resolve_program(argv.front());
  if (!program) return std::move(program).take_error();
  std::vector<std::string> resolved = argv;
  resolved.front() = std::move(program).value();
  return resolved;
}

}  // namespace

Error backend::program_not_found() {
  return os_error(ENOENT);
}

Error backend::invalid_argument() {
  return os_error(EINVAL);
}

void PipeEnd::close() {
  if (m_handle != kNone) ::close(release());
}

struct ChildProcess::Impl {
  GObjectPtr<GSubprocess> process;
  bool stdin_taken = false;
  bool stdout_taken = false;
  bool stderr_taken = false;
};

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;
ChildProcess::~ChildProcess() = default;

PipeEnd ChildProcess::take_stdin() {
  if (!m_impl || std::exchange(m_impl->stdin_taken, true)) return {};
  return take_fd(g_subprocess_get_stdin_pipe(m_impl->process.get()));
}

PipeEnd ChildProcess::take_stdout() {
  if (!m_impl || std::exchange(m_impl->stdout_taken, true)) return {};
  return take_fd(g_subprocess_get_stdout_pipe(m_impl->process.get()));
}

PipeEnd ChildProcess::take_stderr() {
  if (!m_impl || std::exchange(m_impl->stderr_taken, true)) return {};
  return take_fd(g_subprocess_get_stderr_pipe(m_impl->process.get()));
}

void ChildProcess::kill() {
  if (m_impl) g_subprocess_force_exit(m_impl->process.get());
}

int ChildProcess::wait() {
  if (!m_impl) return -1;
  g_subprocess_wait(m_impl->process.get(), nullptr, nullptr);
  return exit_code_of(m_impl->process.get());
}

Result<ChildProcess> backend::spawn_piped(const SpawnRequest& request) {
  auto resolved = resolved_argv(request.argv);
  if (!resolved) return std::move(resolved).take_error();
  GObjectPtr<GSubprocessLauncher> launcher(g_subprocess_launcher_new(kAllPiped));
  for (const auto& [name, value] : request.env)
    g_subprocess_launcher_setenv(launcher.get(), name.c_str(), value.c_str(), TRUE);
  if (request.cwd) g_subprocess_launcher_set_cwd(launcher.get(), request.cwd->c_str());
  const std::vector<const gchar*> argv = c_argv(resolved.value());
  GErrorPtr error;
  GObjectPtr<GSubprocess> child(
      g_subprocess_launcher_spawnv(launcher.get(), argv.data(), error.out()));
  if (!child) return make_error(ErrorKind::process, error.message());
  return ChildProcess(std::make_unique<ChildProcess::Impl>(ChildProcess::Impl{std::move(child)}));
}

namespace {

// In the child of a stoppable run, before exec: a process group of its own, which the stop
// can signal as a whole.
void lead_own_group(gpointer) {
  setpgid(0, 0);
}

}  // namespace

Result<CapturedRun> backend::run_captured(const std::vector<std::string>& argv, RunStop* stop) {
  auto resolved = resolved_argv(argv);
  if (!resolved) return std::move(resolved).take_error();
  const std::vector<const gchar*> args = c_argv(resolved.value());

  GErrorPtr error;
  GObjectPtr<GSubprocessLauncher> launcher(g_subprocess_launcher_new(kAllPiped));
  if (stop) g_subprocess_launcher_set_child_setup(launcher.get(), lead_own_group, nullptr, nullptr);
  GObjectPtr<GSubprocess> child(
      g_subprocess_launcher_spawnv(launcher.get(), args.data(), error.out()));
  if (!child) return make_error(ErrorKind::process, start_failure_text(error.get()));
  if (stop) {
    // No identifier: the child has ended and been reaped already.
    const char* id = g_subprocess_get_identifier(child.get());
    const pid_t group = id ? static_cast<pid_t>(std::atol(id)) : 0;
    stop->started([group](bool force) {
      if (group > 0) ::kill(-group, force ? SIGKILL : SIGTERM);
    });
  }
  struct Finish {
    RunStop* stop;
    ~Finish() {
      if (stop) stop->finished();
    }
  } finish{stop};

  GBytesPtr out;
  GBytesPtr err;
  // Closes the child's input at once and drains both pipes together, so a child that fills
  // one pipe while we read the other cannot deadlock.
  const GBytesPtr no_input(g_bytes_new_static("", 0));
  GBytes* out_raw = nullptr;
  GBytes* err_raw = nullptr;
  const gboolean done = g_subprocess_communicate(child.get(), no_input.get(), nullptr, &out_raw,
                                                 &err_raw, error.out());
  out.reset(out_raw);
  err.reset(err_raw);
  CapturedRun run{0, bytes_of(out.get()), bytes_of(err.get())};
  if (!done) {
    g_subprocess_wait(child.get(), nullptr, nullptr);
    return make_error(ErrorKind::process, error.message());
  }
  run.exit_code = exit_code_of(child.get());
  return run;
}

Status backend::launch_detached(const std::vector<std::string>& argv) {
  auto resolved = resolved_argv(argv);
  if (!resolved) return std::move(resolved).take_error();
  const std::vector<const gchar*> args = c_argv(resolved.value());
  GErrorPtr error;
  // Dropping our reference leaves the child running; GLib still reaps it when it ends.
  GObjectPtr<GSubprocess> child(
      g_subprocess_newv(args.data(), G_SUBPROCESS_FLAGS_NONE, error.out()));
  if (!child) return make_error(ErrorKind::process, start_failure_text(error.get()));
  return {};
}

Status backend::launch_detached_as(const std::string& program,
                                   const std::vector<std::string>& argv) {
  // GSubprocess always runs argv[0] itself; only g_spawn can run a file under another argv[0].
  std::vector<const gchar*> args{program.c_str()};
  for (const auto& arg : argv) args.push_back(arg.c_str());
  args.push_back(nullptr);
  GErrorPtr error;
  if (!g_spawn_async(nullptr, const_cast<gchar**>(args.data()), nullptr, G_SPAWN_FILE_AND_ARGV_ZERO,
                     nullptr, nullptr, nullptr, error.out())) {
    return make_error(ErrorKind::process, start_failure_text(error.get()));
  }
  return {};
}

}  // namespace velune::platform
