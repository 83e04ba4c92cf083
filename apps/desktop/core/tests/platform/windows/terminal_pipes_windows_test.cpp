// The terminal session's readers and input over Windows pipe handles.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "terminal/terminal_input.hpp"
#include "terminal/terminal_output.hpp"
#include "terminal/terminal_readers.hpp"
#include "win_test_support.hpp"

namespace velune {
namespace {

using testing::read_to_end;
using testing::win_child_text;

class RecordingSink final : public EventSink {
 public:
  void emit_output(const TerminalOutput& output) override {
    std::lock_guard lock(m_mutex);
    m_events.push_back(to_json(output));
    m_changed.notify_all();
  }
  void emit(std::string_view, const ordered_json&) override {}

  // The events once `system` end notices have come (or after ten seconds).
  std::vector<ordered_json> wait_for_ends(std::size_t system) {
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return ends() >= system; });
    return m_events;
  }

  std::vector<ordered_json> events() {
    std::lock_guard lock(m_mutex);
    return m_events;
  }

 private:
  std::size_t ends() const {
    std::size_t count = 0;
    for (const auto& event : m_events) count += event["stream"] == "system";
    return count;
  }

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<ordered_json> m_events;
};

std::string joined(const std::vector<ordered_json>& events, const std::string& stream) {
  std::string text;
  for (const auto& event : events) {
    if (event["stream"] == stream) text += event["data"].get<std::string>();
  }
  return text;
}

platform::ChildProcess start_child(const std::vector<std::string>& args) {
  std::vector<std::string> argv{win_child_text()};
  argv.insert(argv.end(), args.begin(), args.end());
  auto child = platform::spawn_piped({argv, std::nullopt, {}});
  EXPECT_TRUE(child) << child.error();
  return std::move(child).value();
}

TEST(WindowsTerminalReaders, DeliverBothStreamsThenOneEndNoticeEach) {
  RecordingSink sink;
  TerminalReaders readers;
  platform::ChildProcess child = start_child({"exit", "0"});
  ASSERT_TRUE(readers.start(sink, child.take_stdout(), "stdout", 7));
  ASSERT_TRUE(readers.start(sink, child.take_stderr(), "stderr", 7));
  const auto events = sink.wait_for_ends(2);
  EXPECT_EQ(joined(events, "stdout"), "out");
  EXPECT_EQ(joined(events, "stderr"), "err");
  EXPECT_EQ(joined(events, "system"),
            std::string(kSessionEndedNotice) + std::string(kSessionEndedNotice));
  for (const auto& event : events) EXPECT_EQ(event["session"], 7);
  child.wait();
  readers.reap();
}

TEST(WindowsTerminalReaders, ShutdownEndsAReaderBlockedOnAnOpenPipeWithoutFurtherEvents) {
  RecordingSink sink;
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  ASSERT_TRUE(CreatePipe(&read, &write, nullptr, 0));
  const platform::PipeEnd writer(write);  // held open: the reader never sees end of stream
  {
    TerminalReaders readers;
    ASSERT_TRUE(readers.start(sink, platform::PipeEnd(read), "stdout", 1));
    Sleep(100);  // let it block in ReadFile
    readers.shutdown();
  }
  EXPECT_TRUE(sink.events().empty());
  // A reader started after the shutdown, and the one that ends before its first read, stay quiet.
  TerminalReaders readers;
  readers.shutdown();
  ASSERT_TRUE(CreatePipe(&read, &write, nullptr, 0));
  const platform::PipeEnd second_writer(write);
  ASSERT_TRUE(readers.start(sink, platform::PipeEnd(read), "stdout", 2));
  readers.shutdown();
  EXPECT_TRUE(sink.events().empty());
}

TEST(WindowsTerminalInput, WritesReachTheChildExactlyAndInOrder) {
  platform::ChildProcess child = start_child({"echo"});
  const platform::PipeEnd output = child.take_stdout();
  auto input = TerminalInput::start(child.take_stdin());
  ASSERT_TRUE(input) << input.error();
  ASSERT_TRUE(input.value()->write("a"));
  ASSERT_TRUE(input.value()->write("\r"));
  std::string echoed;
  char buffer[16];
  DWORD got = 0;
  while (echoed.size() < 2 && ReadFile(output.native(), buffer, sizeof buffer, &got, nullptr))
    echoed.append(buffer, got);
  EXPECT_EQ(echoed, "a\r");
  input.value().reset();  // the child reads end of input and ends
  EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(read_to_end(output), "");
}

TEST(WindowsTerminalInput, ClosingDoesNotHangOnAChildThatNeverReads) {
  platform::ChildProcess child = start_child({"sleep"});
  auto input = TerminalInput::start(child.take_stdin());
  ASSERT_TRUE(input) << input.error();
  // Far more than the pipe holds: the writer blocks in WriteFile until closing cancels it.
  ASSERT_TRUE(input.value()->write(std::string(kMaxQueuedInput, 'x')));
  Sleep(100);
  input.value().reset();
  child.kill();
  child.wait();
}

TEST(WindowsTerminalInput, AWriteToAChildThatHasEndedFailsWithTheSystemsWords) {
  platform::ChildProcess child = start_child({"exit", "0"});
  auto input = TerminalInput::start(child.take_stdin());
  ASSERT_TRUE(input) << input.error();
  child.wait();
  Status written;
  for (int i = 0; i < 200 && written; ++i) {
    written = input.value()->write("a");
    Sleep(10);
  }
  ASSERT_FALSE(written);
  EXPECT_FALSE(written.error().empty());
}

}  // namespace
}  // namespace velune
