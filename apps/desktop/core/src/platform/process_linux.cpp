// Child processes over GSubprocess. GLib's worker thread reaps every child it started, so a
// child that nobody waits for leaves no zombie.
#include <gio/gio.h>
#include <gio/gunixinputstream.h>
#include <gio/gunixoutputstream.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "common/gobject_ptr.hpp"
#include "common/text.hpp"
#include "platform/process.hpp"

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

// A NUL would silently cut an argument short.
bool holds_nul(const std::vector<std::string>& argv) {
  for (const auto& arg : argv) {
    if (arg.find('\0') != std::string::npos) return true;
  }
  return false;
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

// The first executable regular file `name` in an absolute directory of the colon-separated
// `search`; empty and relative elements are skipped.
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

// argv with its program resolved here, before the child may change directory.
Result<std::vector<std::string>> resolved_argv(const std::vector<std::string>& argv) {
  if (argv.empty()) return make_error(os_error_text(ENOENT));
  if (holds_nul(argv)) return make_error(os_error_text(EINVAL));
  auto program = resolve_program(argv.front());
  if (!program) return std::move(program).take_error();
  std::vector<std::string> resolved = argv;
  resolved.front() = std::move(program).value();
  return resolved;
}

}  // namespace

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

Result<ChildProcess> spawn_piped(const SpawnRequest& request) {
  auto resolved = resolved_argv(request.argv);
  if (!resolved) return std::move(resolved).take_error();
  // A NUL would cut the directory short and start the child somewhere else.
  if (request.cwd && request.cwd->find('\0') != std::string::npos)
    return make_error(os_error_text(EINVAL));
  GObjectPtr<GSubprocessLauncher> launcher(g_subprocess_launcher_new(kAllPiped));
  for (const auto& [name, value] : request.env)
    g_subprocess_launcher_setenv(launcher.get(), name.c_str(), value.c_str(), TRUE);
  if (request.cwd) g_subprocess_launcher_set_cwd(launcher.get(), request.cwd->c_str());
  const std::vector<const gchar*> argv = c_argv(resolved.value());
  GErrorPtr error;
  GObjectPtr<GSubprocess> child(
      g_subprocess_launcher_spawnv(launcher.get(), argv.data(), error.out()));
  if (!child) return make_error(error.message());
  return ChildProcess(std::make_unique<ChildProcess::Impl>(ChildProcess::Impl{std::move(child)}));
}

Result<CapturedRun> run_captured(const std::vector<std::string>& argv) {
  // GLib refuses an empty program name outright; exec would not find it either.
  auto resolved = resolved_argv(argv);
  if (!resolved) return std::move(resolved).take_error();
  const std::vector<const gchar*> args = c_argv(resolved.value());

  GErrorPtr error;
  GObjectPtr<GSubprocess> child(g_subprocess_newv(args.data(), kAllPiped, error.out()));
  if (!child) return make_error(start_failure_text(error.get()));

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
    return make_error(error.message());
  }
  run.exit_code = exit_code_of(child.get());
  return run;
}

Status launch_detached(const std::vector<std::string>& argv) {
  auto resolved = resolved_argv(argv);
  if (!resolved) return std::move(resolved).take_error();
  const std::vector<const gchar*> args = c_argv(resolved.value());
  GErrorPtr error;
  // Dropping our reference leaves the child running; GLib still reaps it when it ends.
  GObjectPtr<GSubprocess> child(
      g_subprocess_newv(args.data(), G_SUBPROCESS_FLAGS_NONE, error.out()));
  if (!child) return make_error(start_failure_text(error.get()));
  return {};
}

Status launch_detached_as(const std::string& program, const std::vector<std::string>& argv) {
  if (program.empty() || argv.empty()) return make_error(os_error_text(ENOENT));
  if (holds_nul(argv) || program.find('\0') != std::string::npos)
    return make_error(os_error_text(EINVAL));
  // GSubprocess always runs argv[0] itself; only g_spawn can run a file under another argv[0].
  std::vector<const gchar*> args{program.c_str()};
  for (const auto& arg : argv) args.push_back(arg.c_str());
  args.push_back(nullptr);
  GErrorPtr error;
  if (!g_spawn_async(nullptr, const_cast<gchar**>(args.data()), nullptr, G_SPAWN_FILE_AND_ARGV_ZERO,
                     nullptr, nullptr, nullptr, error.out())) {
    return make_error(start_failure_text(error.get()));
  }
  return {};
}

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

}  // namespace velune::platform
