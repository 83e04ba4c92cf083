/*
 * Runs code in a forked child and carries its text back over a pipe. The child runs setup, then
 * body, and writes the result; the parent reads to the end of the pipe, then reaps the child. The
 * exit status decides whether the text counts: 2 (setup failed) and 3 (write failed) both give
 * nothing.
 */
#include "support/in_child_posix.hpp"

#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace velune::testing {

std::optional<std::string> run_in_child(const std::function<bool()>& setup,
                                        const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    ::close(fds[0]);
    if (!setup()) ::_exit(2);
    const std::string answer = body();
    std::size_t done = 0;
    while (done < answer.size()) {
      const ssize_t n = ::write(fds[1], answer.data() + done, answer.size() - done);
      if (n <= 0) ::_exit(3);
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);  // no destructors or atexit handlers of the test process run twice
  }
  ::close(fds[1]);
  std::string answer;
  char buffer[4096];
  // Reads before waitpid: a child whose text overfills the pipe blocks until someone reads, so
  // waiting first would hang both.
  for (;;) {
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n > 0) {
      answer.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return answer;
}

bool limit_file_size(unsigned long bytes) {
  ::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{bytes, bytes};
  return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

bool become_nobody() {
  const passwd* nobody = ::getpwnam("nobody");
  if (!nobody) return false;
  // The group goes first: after setuid the process would no longer have the right to change it.
  return ::setgid(nobody->pw_gid) == 0 && ::setuid(nobody->pw_uid) == 0;
}

}  // namespace velune::testing
