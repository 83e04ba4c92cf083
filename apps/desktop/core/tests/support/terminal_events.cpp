/*
 * Builds the terminal tests' sample text and records the events a terminal emits. Reader threads
 * enter through emit_output, which stores the event, wakes the waiting test and, during a hold,
 * keeps the reader inside until release(). The wait functions all go through wait_until, which
 * checks a condition on the recorded events again after each change. One mutex guards the events,
 * the hold flag and the count of readers inside.
 */
#include "support/terminal_events.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace velune::testing {

std::string fixture(const std::string& name) {
  return (std::filesystem::path(VELUNE_TEST_FIXTURES_DIR) / (name + VELUNE_EXECUTABLE_SUFFIX))
      .string();
}

std::string flood_text(std::size_t at_least) {
  std::string text;
  // Adds whole lines only, so the text may run past the minimum: a first line is 42 bytes in
  // UTF-8, and asking for 50 gives two lines, 84 bytes. Asking for 0 gives empty text.
  for (unsigned long n = 0; text.size() < at_least; ++n) {
    text += std::to_string(n) + " 终端输出 abcdefghijklmnopqrstuvwxyz\n";
  }
  return text;
}

std::string joined(const std::vector<TerminalOutput>& events, const std::string& stream) {
  std::string text;
  for (const auto& event : events) {
    if (event.stream == stream) text += event.data;
  }
  return text;
}

std::size_t count(const std::vector<TerminalOutput>& events, const std::string& stream) {
  std::size_t n = 0;
  for (const auto& event : events) n += event.stream == stream;
  return n;
}

void TerminalRecorder::emit_output(const TerminalOutput& output) {
  std::unique_lock lock(m_mutex);
  m_events.push_back(output);
  ++m_inside;
  // Notifies before waiting, so that a test can see this reader counted as inside while it is
  // held. The wait gives up the mutex, which lets other readers in and release() through.
  m_changed.notify_all();
  m_changed.wait(lock, [this] { return !m_holding; });
  --m_inside;
}

void TerminalRecorder::emit(std::string_view event, const ordered_json&) {
  ADD_FAILURE() << "the terminal emitted " << event << " untyped";
}

void TerminalRecorder::hold() {
  std::lock_guard lock(m_mutex);
  m_holding = true;
}

void TerminalRecorder::release() {
  std::lock_guard lock(m_mutex);
  m_holding = false;
  m_changed.notify_all();
}

bool TerminalRecorder::wait_until(const Done& done) {
  std::unique_lock lock(m_mutex);
  // `done` runs with m_mutex held, so it must use the events it is given; calling events() or
  // joined() on the recorder from there would lock the mutex twice.
  return m_changed.wait_for(lock, m_patience, [&] { return done(m_events, m_inside); });
}

bool TerminalRecorder::wait_for_session_end(std::size_t sessions) {
  return wait_until(
      [&](const auto& events, int) { return count(events, "system") == 2 * sessions; });
}

bool TerminalRecorder::wait_for_text(const std::string& part) {
  return wait_until([&](const auto& events, int) {
    // Searches the joined stream, since the text may arrive split over several events.
    return testing::joined(events, "stdout").find(part) != std::string::npos;
  });
}

std::vector<TerminalOutput> TerminalRecorder::events() {
  std::lock_guard lock(m_mutex);
  return m_events;
}

std::string TerminalRecorder::joined(const std::string& stream) {
  std::lock_guard lock(m_mutex);
  return testing::joined(m_events, stream);
}

}  // namespace velune::testing
