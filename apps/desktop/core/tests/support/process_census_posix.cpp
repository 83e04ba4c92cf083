// The census over /proc.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/process_census.hpp"
#include "support/test_env.hpp"

namespace velune::testing {

namespace fs = std::filesystem;

namespace {

std::size_t entries_in(const char* dir) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++count;
  return count;
}

}  // namespace

// The count includes the descriptor that listing the directory itself opens; each call adds the
// same one, so two counts can still be compared.
std::size_t open_handles() {
  return entries_in("/proc/self/fd");
}

std::size_t threads_of_this_process() {
  return entries_in("/proc/self/task");
}

std::size_t children_of_this_process() {
  std::size_t count = 0;
  const std::string me = std::to_string(::getpid());
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_file(entry.path() / "stat");
    // The command name may itself hold spaces and parentheses, so only the last ')' ends it. In
    // "42 (a) b) S 7 42" the search from close + 2 finds the space after S, and the parent's pid
    // reads as 7.
    const auto close = stat.rfind(')');
    // A process that ended since the listing reads as empty text and is passed over here.
    if (close == std::string::npos) continue;
    // After "(comm) ": the state, then the parent's pid.
    const auto ppid_start = stat.find(' ', close + 2) + 1;
    if (stat.substr(ppid_start, stat.find(' ', ppid_start) - ppid_start) == me) ++count;
  }
  return count;
}

bool process_running(long pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

bool process_exists(long pid) {
  // Signal 0 delivers nothing and only checks the target; an error other than ESRCH, such as
  // EPERM, still means the process is there.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

}  // namespace velune::testing
