// The terminal session's readers and input over Windows pipe handles.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.hpp"
#include "support/terminal_events.hpp"
#include "support/wait.hpp"
#include "terminal/blocked_io_thread_windows.hpp"
#include "terminal/terminal_input.hpp"
#include "terminal/terminal_output.hpp"
#include "terminal/terminal_readers.hpp"
#include "win_test_support.hpp"

namespace velune {
namespace {

using testing::joined;
using testing::read_to_end;
using testing::TerminalRecorder;
using testing::win_child_text;

// A reader or writer thread blocked in a pipe call is woken by cancelling that call, whether the
// stop comes before or after the thread got there; one the system gave no handle for cannot be
// cancelled, and the stop must not wait for it for ever.
TEST(BlockedIoThread, CancelsABlockedReadAndNeverSpinsWithoutAHandle) {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  ASSERT_TRUE(CreatePipe(&read, &write, nullptr, 0));
  BlockedIoThread blocked;
  DWORD error = 0;
  std::thread reader([&] {
    blocked.adopt_current();
    char byte = 0;
    DWORD got = 0;
    if (!ReadFile(read, &byte, 1, &got, nullptr)) error = GetLastError();
  });
  blocked.cancel_until_ended();  // may come before the thread has adopted itself
  reader.join();
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  CloseHandle(read);
  CloseHandle(write);

  BlockedIoThread unadoptable;
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread waiting([&] {
    unadoptable.adopt(nullptr);  // DuplicateHandle failed
    WaitForSingleObject(release, INFINITE);
  });
  unadoptable.cancel_until_ended();  // returns: nothing to cancel through
  SetEvent(release);
  waiting.join();
  CloseHandle(release);
}

platform::ChildProcess start_child(const std::vector<std::string>& args) {
  std::vector<std::string> argv{win_child_text()};
  argv.insert(argv.end(), args.begin(), args.end());
  auto child = platform::spawn_piped({argv, std::nullopt, {}});
  EXPECT_TRUE(child) << child.error();
  return std::move(child).value();
}

TEST(WindowsTerminalReaders, DeliverBothStreamsThenOneEndNoticeEach) {
  TerminalRecorder sink;
  TerminalReaders readers;
  platform::ChildProcess child = start_child({"exit", "0"});
  ASSERT_TRUE(readers.start(sink, child.take_stdout(), "stdout", 7));
  ASSERT_TRUE(readers.start(sink, child.take_stderr(), "stderr", 7));
  ASSERT_TRUE(sink.wait_for_session_end(1));
  const auto events = sink.events();
  EXPECT_EQ(joined(events, "stdout"), "out");
  EXPECT_EQ(joined(events, "stderr"), "err");
  EXPECT_EQ(joined(events, "system"),
            std::string(kSessionEndedNotice) + std::string(kSessionEndedNotice));
  for (const auto& event : events) EXPECT_EQ(event.session, 7u);
  child.wait();
  readers.reap();
}

TEST(WindowsTerminalReaders, ShutdownEndsAReaderBlockedOnAnOpenPipeWithoutFurtherEvents) {
  TerminalRecorder sink;
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  ASSERT_TRUE(CreatePipe(&read, &write, nullptr, 0));
  const platform::PipeEnd writer(write);  // held open: the reader never sees end of stream
  {
    TerminalReaders readers;
    ASSERT_TRUE(readers.start(sink, platform::PipeEnd(read), "stdout", 1));
    // Once its first chunk is out, the reader is back in ReadFile, blocked on the open pipe.
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(writer.native(), "x", 1, &written, nullptr));
    ASSERT_TRUE(sink.wait_for_text("x"));
    readers.shutdown();
  }
  EXPECT_EQ(sink.events().size(), 1u) << "a shutdown reader emitted more";
  // A reader started after the shutdown, and the one that ends before its first read, stay quiet.
  TerminalReaders readers;
  readers.shutdown();
  ASSERT_TRUE(CreatePipe(&read, &write, nullptr, 0));
  const platform::PipeEnd second_writer(write);
  ASSERT_TRUE(readers.start(sink, platform::PipeEnd(read), "stdout", 2));
  readers.shutdown();
  EXPECT_EQ(sink.events().size(), 1u);
}

// A pipe whose writing end the test holds, as a process outside an ended session may.
struct HeldPipe {
  HANDLE read = nullptr;  // for the reader to own
  platform::PipeEnd write;
};

HeldPipe held_pipe() {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  EXPECT_TRUE(CreatePipe(&read, &write, nullptr, 0));
  return {read, platform::PipeEnd(write)};
}

void put(const HeldPipe& pipe, const std::string& text) {
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(pipe.write.native(), text.data(), static_cast<DWORD>(text.size()), &written,
                        nullptr));
}

std::string text_of(const std::vector<TerminalOutput>& events, std::uint64_t session,
                    const std::string& stream) {
  std::string text;
  for (const auto& event : events) {
    if (event.session == session && event.stream == stream) text += event.data;
  }
  return text;
}

// The writing ends stay open throughout: a hang-up ends the session's readers all the same,
// one blocked in a read and one held in the sink with bytes still in its pipe (delivered
// first), and the other session's reader reads on.
TEST(WindowsTerminalReaders, AHungUpSessionEndsAfterWhatItsPipesHeldAndNoOtherDoes) {
  TerminalRecorder sink;
  TerminalReaders readers;
  const HeldPipe blocked = held_pipe();
  const HeldPipe held = held_pipe();
  const HeldPipe other = held_pipe();
  ASSERT_TRUE(readers.start(sink, platform::PipeEnd(blocked.read), "stdout", 1));
  ASSERT_TRUE(readers.start(sink, platform::PipeEnd(held.read), "stderr", 1));
  ASSERT_TRUE(readers.start(sink, platform::PipeEnd(other.read), "stdout", 2));
  put(blocked, "a");
  ASSERT_TRUE(sink.wait_for_text("a"));  // that reader is back in ReadFile
  sink.hold();
  put(held, "b");
  ASSERT_TRUE(sink.wait_until([](const auto&, int inside) { return inside == 1; }));
  put(held, "c");  // stays in the pipe while its reader is held
  readers.hang_up(1);
  sink.release();
  const auto ended = [](std::uint64_t session) {
    return [session](const std::vector<TerminalOutput>& events, int) {
      return text_of(events, session, "system") ==
             std::string(kSessionEndedNotice) + std::string(kSessionEndedNotice);
    };
  };
  ASSERT_TRUE(sink.wait_until(ended(1)));
  EXPECT_EQ(text_of(sink.events(), 1, "stderr"), "bc");
  put(other, "d");
  ASSERT_TRUE(
      sink.wait_until([](const auto& events, int) { return text_of(events, 2, "stdout") == "d"; }));
  EXPECT_EQ(text_of(sink.events(), 2, "system"), "");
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
  // One read may return just "a"; the loop then reads again for "\r". A failed read ends it, and
  // the comparison shows what is lacking.
  while (echoed.size() < 2 && ReadFile(output.native(), buffer, sizeof buffer, &got, nullptr))
    echoed.append(buffer, got);
  EXPECT_EQ(echoed, "a\r");
  input.value().reset();  // the child reads end of input and ends
  EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(read_to_end(output), "");
}

TEST(WindowsTerminalInput, ClosingDoesNotHangOnAReaderThatNeverReads) {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  ASSERT_TRUE(CreatePipe(&read, &write, nullptr, 0));
  const platform::PipeEnd reader(read);  // never read from
  auto input = TerminalInput::start(platform::PipeEnd(write));
  ASSERT_TRUE(input) << input.error();
  // Far more than the pipe holds: once bytes wait in it, the writer is blocked in WriteFile
  // until closing cancels it.
  ASSERT_TRUE(input.value()->write(std::string(kMaxQueuedInput, 'x')));
  ASSERT_TRUE(testing::eventually([&] {
    DWORD waiting = 0;
    return PeekNamedPipe(reader.native(), nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0;
  }));
  input.value().reset();
}

TEST(WindowsTerminalInput, AWriteToAChildThatHasEndedFailsWithTheSystemsWords) {
  platform::ChildProcess child = start_child({"exit", "0"});
  auto input = TerminalInput::start(child.take_stdin());
  ASSERT_TRUE(input) << input.error();
  child.wait();
  Status written;
  ASSERT_TRUE(testing::eventually([&] { return !(written = input.value()->write("a")); }));
  EXPECT_FALSE(written.error().empty());
}

}  // namespace
}  // namespace velune
