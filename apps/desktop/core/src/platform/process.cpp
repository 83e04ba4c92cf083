// What every system checks before it starts a child, and a captured run's stop; the start
// itself is the backend's.
#include "platform/process.hpp"

#include <string_view>

#include "platform/process_backend.hpp"

namespace velune::platform {

namespace {

// A NUL would silently cut an argument or the directory short.
bool holds_nul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

Status check_argv(const std::vector<std::string>& argv) {
  if (argv.empty()) return backend::program_not_found();
  for (const auto& arg : argv) {
    if (holds_nul(arg)) return backend::invalid_argument();
  }
  return {};
}

}  // namespace

Status check_spawn_request(const SpawnRequest& request) {
  if (auto checked = check_argv(request.argv); !checked) return checked;
  if (request.cwd && holds_nul(*request.cwd)) return backend::invalid_argument();
  return {};
}

Result<ChildProcess> spawn_piped(const SpawnRequest& request) {
  if (auto checked = check_spawn_request(request); !checked) return std::move(checked).take_error();
  return backend::spawn_piped(request);
}

Result<CapturedRun> run_captured(const std::vector<std::string>& argv, RunStop* stop) {
  if (auto checked = check_argv(argv); !checked) return std::move(checked).take_error();
  return backend::run_captured(argv, stop);
}

Status launch_detached(const std::vector<std::string>& argv) {
  if (auto checked = check_argv(argv); !checked) return checked;
  return backend::launch_detached(argv);
}

Status launch_detached_as(const std::string& program, const std::vector<std::string>& argv) {
  if (program.empty()) return backend::program_not_found();
  if (auto checked = check_argv(argv); !checked) return checked;
  if (holds_nul(program)) return backend::invalid_argument();
  return backend::launch_detached_as(program, argv);
}

void RunStop::end(std::chrono::milliseconds grace) {
  std::unique_lock lock(m_mutex);
  m_ended = true;
  if (!m_signal) return;
  // Signalled under the lock: finished() cannot come between, so the group is still the run's.
  if (m_running) {
    m_signal(false);
    m_changed.wait_for(lock, grace, [this] { return !m_running; });
  }
  // Whatever of the group outlived its leader, or ignored the request, goes now.
  m_signal(true);
  m_changed.wait_for(lock, kForcedEndWait, [this] { return !m_running; });
}

bool RunStop::ended() const {
  std::lock_guard lock(m_mutex);
  return m_ended;
}

void RunStop::started(std::function<void(bool force)> signal) {
  std::lock_guard lock(m_mutex);
  m_signal = std::move(signal);
  m_running = true;
  if (m_ended) m_signal(true);
}

void RunStop::finished() {
  {
    std::lock_guard lock(m_mutex);
    m_running = false;
  }
  m_changed.notify_all();
}

}  // namespace velune::platform
