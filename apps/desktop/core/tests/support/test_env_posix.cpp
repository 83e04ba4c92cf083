// The test sandbox on POSIX systems: HOME and the XDG variables are all the user folders there are.
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <stdexcept>

#include "common/text.hpp"
#include "support/test_env.hpp"
#include "support/test_env_system.hpp"

namespace velune::testing {

namespace fs = std::filesystem;

namespace sandbox_system {

std::optional<std::string> env_value(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? std::optional<std::string>(value) : std::nullopt;
}

void set_env_value(const std::string& name, const std::optional<std::string>& value) {
  if (value)
    ::setenv(name.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name.c_str());
}

fs::path make_temp_root() {
  std::string pattern = (fs::temp_directory_path() / "velune-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

std::string home_name() {
  return "home";
}

std::size_t read_some(platform::PipeEnd::Native pipe, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(pipe, buffer, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return 0;
  }
}

bool write_all(platform::PipeEnd::Native pipe, std::string_view bytes) {
  // A child that exits without reading turns the write into EPIPE, not a signal that ends the
  // test run; the pending signal is taken back before the mask is restored.
  sigset_t pipe_signal;
  sigset_t old_mask;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &old_mask);
  bool broken = false;
  while (!bytes.empty()) {
    const ssize_t n = ::write(pipe, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno != EINTR) {
      broken = errno == EPIPE;
      break;
    }
  }
  if (broken) {
    const timespec now{0, 0};
    sigtimedwait(&pipe_signal, nullptr, &now);
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  return bytes.empty();
}

namespace {

// One word for the shell, whatever it holds.
std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The answer's commands; its bytes are files beside the script, so any byte passes unchanged.
// Only programs by full path: a test may leave PATH empty.
std::string answer_commands(const fs::path& script, const std::string& name,
                            const CliAnswer& answer) {
  const fs::path out = script.string() + "." + name + ".out";
  const fs::path err = script.string() + "." + name + ".err";
  std::ofstream(out, std::ios::binary) << answer.out;
  std::ofstream(err, std::ios::binary) << answer.err;
  std::string commands = answer.echo_arguments ? "printf '%s\\n' \"$@\"; " : "";
  return commands + "/bin/cat " + shell_quoted(out.string()) + "; /bin/cat " +
         shell_quoted(err.string()) + " >&2; exit " + std::to_string(answer.exit_code) + ";;\n";
}

}  // namespace

// A "#!/bin/sh" script, the form a CLI most often has here.
fs::path write_stand_in(const fs::path& path, const StandInPlan& plan) {
  fs::create_directories(path.parent_path());
  std::string body = "#!/bin/sh\n";
  if (plan.gate)
    body += "while [ ! -e " + shell_quoted(plan.gate->string()) + " ]; do /bin/sleep 0.05; done\n";
  if (plan.sleep_ms > 0) body += "/bin/sleep " + std::to_string(plan.sleep_ms / 1000.0) + "\n";
  body += "case \"$1\" in\n";
  int index = 0;
  for (const auto& [argument, answer] : plan.answers) {
    body += "  " + shell_quoted(argument) + ") " +
            answer_commands(path, std::to_string(index++), answer);
  }
  body += "  *) " + answer_commands(path, "otherwise", plan.otherwise) + "esac\n";
  // Written beside and renamed into place: a run of the previous script may still be going, and
  // Linux refuses to open a file for writing while it is being executed.
  fs::path next = path;
  next += ".next";
  {
    std::ofstream out(next, std::ios::binary | std::ios::trunc);
    out << body;
    if (!out.flush()) throw std::runtime_error("cannot write " + next.string());
  }
  fs::permissions(next, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  fs::rename(next, path);
  return path;
}

}  // namespace sandbox_system

void SandboxTest::use_own_user_folders() {}

std::string system_words(SystemFailure failure) {
  switch (failure) {
    case SystemFailure::kMissingProgram:
    case SystemFailure::kMissingDirectory:
      return os_error_text(ENOENT);
    case SystemFailure::kInvalidArgument:
      return os_error_text(EINVAL);
    case SystemFailure::kBrokenPipe:
      return os_error_text(EPIPE);
  }
  return {};
}

int process_rounds(int rounds) {
  return rounds;
}

fs::path SandboxTest::data_dir() const {
  return m_root / "xdg-data" / "Velune Desk";
}

}  // namespace velune::testing
