#pragma once
// One desk-invoke session, as the page drives the core: requests go in as lines, answers and
// events are collected as they stream out.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/json.hpp"
#include "platform/process.hpp"
#include "terminal/terminal_output.hpp"

namespace velune::testing {

class DeskSession {
 public:
  DeskSession();
  // Closes the session's input, which ends it, and waits for desk-invoke to exit.
  ~DeskSession();
  DeskSession(const DeskSession&) = delete;
  DeskSession& operator=(const DeskSession&) = delete;

  // Sends one request and waits for its answer: {"id", "ok"} or {"id", "err"}.
  ordered_json call(const std::string& cmd, const json& args = json::object());
  // Sends one request without waiting; answers its id, for answered() and answer().
  int send(const std::string& cmd, const json& args = json::object());
  bool answered(int id);
  ordered_json answer(int id);
  void expect_ok(const std::string& cmd, const json& args = json::object());
  // Starts a terminal session and answers its number; on pipes unless `args` names a mode.
  std::uint64_t start(const json& args = json::object());
  // The error a call answers, or "<succeeded: ...>".
  std::string error_of(const std::string& cmd, const json& args = json::object());

  // Waits until `done` holds for the events so far.
  bool wait_events(const std::function<bool(const std::vector<TerminalOutput>&)>& done);
  bool wait_for_text(const std::string& stream, const std::string& part);
  // Each session ends with two "system" notices, one per output stream.
  bool wait_for_session_end(std::size_t sessions = 1);

  std::vector<TerminalOutput> events();
  std::vector<TerminalOutput> take_events();

 private:
  void send_line(const std::string& line);
  void read_lines();
  void take_line(const ordered_json& line);

  std::optional<platform::ChildProcess> m_process;
  platform::PipeEnd m_stdin;
  platform::PipeEnd m_stdout;
  std::thread m_reader;
  std::thread m_err_reader;
  std::string m_err;
  int m_next_id = 0;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::map<int, ordered_json> m_answers;
  std::vector<TerminalOutput> m_events;
  bool m_ended = false;
};

}  // namespace velune::testing
