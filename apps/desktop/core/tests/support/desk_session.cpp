/*
 * Drives a desk-invoke child process over its pipes: requests go out as one JSON object per line,
 * and answers and terminal events come back the same way. A reader thread sorts the incoming lines
 * into m_answers, by request id, and m_events, both under m_mutex, and signals m_changed. The
 * test's thread sends, then waits on that condition until its answer or the events it wants are
 * there. Closing the child's input ends the session, and the destructor expects an exit code of 0.
 */
#include "support/desk_session.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "common/compact_json.hpp"
#include "support/terminal_events.hpp"
#include "support/test_env_system.hpp"

namespace velune::testing {

namespace {

// An upper limit for a single wait, not a delay: waits end as soon as their condition holds.
constexpr auto kPatience = std::chrono::seconds(30);

}  // namespace

DeskSession::DeskSession() {
  platform::SpawnRequest request;
  request.argv.push_back(VELUNE_DESK_INVOKE);
  auto child = platform::spawn_piped(request);
  // On failure m_process stays empty and no thread is started, which is why the destructor returns
  // early.
  if (!child) {
    ADD_FAILURE() << "desk-invoke did not start: " << child.error();
    return;
  }
  // The pipe ends are taken out before the child is moved into m_process, and the threads start
  // after that, because read_lines() uses m_stdout.
  m_stdin = child.value().take_stdin();
  m_stdout = child.value().take_stdout();
  // Read on a thread of its own, so that the child can't block on a full error pipe while the test
  // waits for its output.
  platform::PipeEnd err = child.value().take_stderr();
  m_process.emplace(std::move(child).value());
  m_reader = std::thread([this] { read_lines(); });
  // Whatever desk-invoke says there is kept for a failure's message.
  m_err_reader = std::thread(
      [this, err = std::move(err)] { m_err = sandbox_system::read_to_end(err.native()); });
}

DeskSession::~DeskSession() {
  if (!m_process) return;
  m_stdin.close();  // ends the session
  {
    // The lock must be gone before the join below: the reader needs m_mutex to store its last
    // lines and set m_ended.
    std::unique_lock lock(m_mutex);
    if (!m_changed.wait_for(lock, kPatience, [this] { return m_ended; })) {
      ADD_FAILURE() << "desk-invoke did not exit after its input closed";
      // Killing the child closes its ends of the pipes, so both readers see the end and the joins
      // return.
      m_process->kill();
    }
  }
  m_reader.join();
  m_err_reader.join();
  // m_err has no lock; it may be read here because the thread that writes it has been joined.
  EXPECT_EQ(m_process->wait(), 0) << m_err;
}

// Returns without waiting, so several requests can be under way; pass the id to answer() to
// collect each one in any order.
int DeskSession::send(const std::string& cmd, const json& args) {
  const int id = ++m_next_id;
  send_line(compact_json(ordered_json{{"id", id}, {"cmd", cmd}, {"args", args}}));
  return id;
}

bool DeskSession::answered(int id) {
  std::lock_guard lock(m_mutex);
  return m_answers.contains(id);
}

// The answer stays in the map and can be asked for again. After a timeout the caller gets a
// made-up error object, so error_of() returns "<no answer>" instead of failing on a missing key.
ordered_json DeskSession::answer(int id) {
  std::unique_lock lock(m_mutex);
  if (!m_changed.wait_for(lock, kPatience, [&] { return m_answers.contains(id); })) {
    ADD_FAILURE() << "no answer to request " << id;
    return ordered_json{{"id", id}, {"err", "<no answer>"}};
  }
  return m_answers[id];
}

ordered_json DeskSession::call(const std::string& cmd, const json& args) {
  return answer(send(cmd, args));
}

// For commands that return nothing: {"ok": null} passes, while {"ok": 5} or an "err" fails.
void DeskSession::expect_ok(const std::string& cmd, const json& args) {
  const ordered_json answer = call(cmd, args);
  EXPECT_TRUE(answer.contains("ok") && answer["ok"].is_null()) << cmd << ": " << answer.dump();
}

// Works on a copy of the arguments and fills in "pipes" only when no mode is given. Returns the
// session number, or 0 after recording a failure.
std::uint64_t DeskSession::start(const json& args) {
  json sent = args;
  if (!sent.contains("mode")) sent["mode"] = "pipes";
  const ordered_json answer = call("spawn_velune_terminal", sent);
  const bool numbered = answer.contains("ok") && answer["ok"].is_number_unsigned();
  EXPECT_TRUE(numbered) << answer.dump();
  return numbered ? answer["ok"].get<std::uint64_t>() : 0;
}

// An unexpected success comes back as a marked text, so a comparison with the expected error fails
// and shows the answer.
std::string DeskSession::error_of(const std::string& cmd, const json& args) {
  const ordered_json answer = call(cmd, args);
  if (!answer.contains("err")) return "<succeeded: " + answer.dump() + ">";
  return answer["err"].get<std::string>();
}

// `done` runs with m_mutex held, so it must not call events() or other methods that lock. It sees
// only events not yet removed by take_events().
bool DeskSession::wait_events(const std::function<bool(const std::vector<TerminalOutput>&)>& done) {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_for(lock, kPatience, [&] { return done(m_events); });
}

bool DeskSession::wait_for_text(const std::string& stream, const std::string& part) {
  return wait_events(
      [&](const auto& events) { return joined(events, stream).find(part) != std::string::npos; });
}

// Reckons with two "system" events per session and wants the exact number: for 2 sessions it waits
// for 4, and a fifth would make it miss.
bool DeskSession::wait_for_session_end(std::size_t sessions) {
  return wait_events([&](const auto& events) { return count(events, "system") == 2 * sessions; });
}

std::vector<TerminalOutput> DeskSession::events() {
  std::lock_guard lock(m_mutex);
  return m_events;
}

// Copies and empties in one step under the lock, so no event falls between the two.
std::vector<TerminalOutput> DeskSession::take_events() {
  std::lock_guard lock(m_mutex);
  return std::exchange(m_events, {});
}

void DeskSession::send_line(const std::string& line) {
  ASSERT_TRUE(sandbox_system::write_all(m_stdin.native(), line + "\n")) << "desk-invoke is gone";
}

// A read can end in the middle of a line. From "ab\ncd", "ab" is handed on, `start` becomes 3 and
// "cd" waits in `pending` for the next read.
void DeskSession::read_lines() {
  std::string pending;
  char buffer[65536];
  while (const std::size_t got =
             sandbox_system::read_some(m_stdout.native(), buffer, sizeof buffer)) {
    pending.append(buffer, got);
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      take_line(ordered_json::parse(pending.substr(start, end - start)));
    }
    pending.erase(0, start);
  }
  // Set under the lock so that the destructor can't miss the change between its check and its
  // wait.
  std::lock_guard lock(m_mutex);
  m_ended = true;
  m_changed.notify_all();
}

void DeskSession::take_line(const ordered_json& line) {
  std::lock_guard lock(m_mutex);
  if (line.contains("event")) {
    EXPECT_EQ(line["event"], "terminal-output");
    const auto& payload = line["payload"];
    EXPECT_EQ(payload.size(), 3u) << payload.dump();
    // The key order is checked too, which works because ordered_json keeps the order of the text.
    EXPECT_EQ(payload.begin().key(), "stream") << payload.dump();
    m_events.push_back({payload["stream"].get<std::string>(), payload["data"].get<std::string>(),
                        payload["session"].get<std::uint64_t>()});
  } else {
    m_answers[line["id"].get<int>()] = line;
  }
  // Waiters for answers and for events share one condition, so all are woken and each checks its
  // own.
  m_changed.notify_all();
}

}  // namespace velune::testing
