#pragma once
// What the terminal tests share: the helper programs' paths, the text term_flood writes, and a
// sink that records "terminal-output" events as the page would receive them.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/event_sink.hpp"
#include "terminal/terminal_output.hpp"

namespace velune::testing {

// A tiny helper program built for the tests (tests/fixtures).
std::string fixture(const std::string& name);

// Numbered lines with Chinese text, as term_flood writes them, up to at least this many bytes.
std::string flood_text(std::size_t at_least);

// The data of one stream's events, in order; and how many events that stream has.
std::string joined(const std::vector<TerminalOutput>& events, const std::string& stream);
std::size_t count(const std::vector<TerminalOutput>& events, const std::string& stream);

// Records every event; `hold()` keeps the readers waiting inside emit() until `release()`, as a
// full page would.
class TerminalRecorder final : public EventSink {
 public:
  using Done = std::function<bool(const std::vector<TerminalOutput>& events, int inside)>;

  explicit TerminalRecorder(std::chrono::seconds patience = std::chrono::seconds(30))
      : m_patience(patience) {}

  void emit_output(const TerminalOutput& output) override;
  void emit(std::string_view event, const ordered_json& payload) override;

  void hold();
  void release();

  // Waits, up to the patience, until `done` holds for the events so far and the number of
  // readers inside emit().
  bool wait_until(const Done& done);
  // Each session ends with two "system" events: its start notice and its end notice.
  bool wait_for_session_end(std::size_t sessions = 1);
  bool wait_for_text(const std::string& part);  // on stdout

  std::vector<TerminalOutput> events();
  std::string joined(const std::string& stream);

 private:
  std::chrono::seconds m_patience;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<TerminalOutput> m_events;
  bool m_holding = false;
  int m_inside = 0;
};

}  // namespace velune::testing
