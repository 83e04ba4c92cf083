// A paste larger than the input queue holds reaches a child that reads, whole and in order,
// with memory bounded by the queue; only a child that takes nothing for the stall limit makes
// a write fail, with words that say so.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "support/wait.hpp"
#include "terminal/terminal_input.hpp"

namespace velune {
namespace {

using namespace std::chrono_literals;

struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    if (::pipe(fds) == 0) {
      read = fds[0];
      write = fds[1];
    }
  }
  ~Pipe() {
    if (read >= 0) ::close(read);
  }
};

std::string paste_of(std::size_t size) {
  std::string text(size, ' ');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
  return text;
}

TEST(TerminalInputPaste, MoreThanTheQueueHoldsReachesAReadingChildWholeAndInOrder) {
  Pipe pipe;
  ASSERT_GE(pipe.read, 0);
  auto input = TerminalInput::start(platform::PipeEnd(pipe.write), 2s);
  ASSERT_TRUE(input) << input.error();
  const std::string paste = paste_of(kMaxQueuedInput + 3 * 1024 * 1024 + 17);
  std::string received;
  std::thread child([&] {
    char buffer[65536];
    while (received.size() < paste.size()) {
      const ssize_t n = ::read(pipe.read, buffer, sizeof buffer);
      if (n <= 0) break;
      received.append(buffer, static_cast<std::size_t>(n));
    }
  });
  const Status written = input.value()->write(paste);
  child.join();
  EXPECT_TRUE(written) << written.error();
  ASSERT_EQ(received.size(), paste.size());
  EXPECT_TRUE(received == paste) << "bytes out of order";
}

TEST(TerminalInputPaste, AChildThatTakesNothingMakesAFullQueueFailWithClearWords) {
  Pipe pipe;
  ASSERT_GE(pipe.read, 0);
  auto input = TerminalInput::start(platform::PipeEnd(pipe.write), 300ms);
  ASSERT_TRUE(input) << input.error();
  // Room for all of it: taken at once, though the child reads nothing.
  ASSERT_TRUE(input.value()->write(std::string(1024 * 1024, 'k')));
  // More than the room: refused once nothing has moved for the stall limit.
  const Status refused = input.value()->write(std::string(kMaxQueuedInput, 'x'));
  ASSERT_FALSE(refused);
  EXPECT_EQ(
      refused.error().rfind("终端输入无法送达：程序已 300 毫秒没有读取输入，输入缓冲区已满", 0), 0u)
      << refused.error();
  EXPECT_NE(refused.error().find("字节未送出"), std::string::npos) << refused.error();
  // A keystroke while it stays full fails the same way; closing does not wait for the child.
  EXPECT_FALSE(input.value()->write("q"));
  input.value().reset();
}

}  // namespace
}  // namespace velune
