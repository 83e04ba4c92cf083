// The test sandbox on POSIX systems: HOME and the XDG variables are all the user folders there are.
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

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

std::string read_to_end(platform::PipeEnd::Native pipe) {
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(pipe, buffer, sizeof buffer);
    if (got > 0) {
      out.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      return out;
    }
  }
}

void write_all(platform::PipeEnd::Native pipe, std::string_view bytes) {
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
}

}  // namespace sandbox_system

void SandboxTest::use_own_user_folders() {}

fs::path SandboxTest::data_dir() const {
  return m_root / "xdg-data" / "Velune Desk";
}

fs::path SandboxTest::write_gated_cli(const fs::path& path, const fs::path& gate,
                                      const std::string& output) {
  const fs::path text = write_file(path.string() + ".out", output);
  return write_script(path, "while [ ! -e '" + gate.string() + "' ]; do sleep 0.05; done\ncat '" +
                                text.string() + "'\n");
}

fs::path SandboxTest::write_slow_cli(const fs::path& path, int seconds, const std::string& output) {
  const fs::path text = write_file(path.string() + ".out", output);
  return write_script(path, "sleep " + std::to_string(seconds) + "\ncat '" + text.string() + "'\n");
}

}  // namespace velune::testing
