// The reader threads on Windows: each blocks in ReadFile on its pipe, and a stop cancels the
// blocked read (BlockedIoThread) instead of waking a poll.
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "common/text.hpp"
#include "common/text_windows.hpp"
#include "terminal/blocked_io_thread_windows.hpp"
#include "terminal/terminal_output.hpp"
#include "terminal/terminal_readers.hpp"

namespace velune {

namespace {

// What a reader thread shares with a hang-up of its session.
struct ReaderLine {
  std::atomic<bool> hung_up{false};
  std::atomic<bool> reading{false};  // inside (or about to enter) a blocking ReadFile
};

// What is left in `pipe` once its session has hung up: the bytes already there, then the end.
// A process outside the session may still hold the pipe's other end, so no read waits.
ChunkRead read_rest(HANDLE pipe, char* target) {
  DWORD available = 0;
  if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available == 0)
    return ChunkRead::ended();
  DWORD got = 0;
  const DWORD size = available < kTerminalReadSize ? available : kTerminalReadSize;
  if (!ReadFile(pipe, target, size, &got, nullptr) || got == 0) return ChunkRead::ended();
  return ChunkRead::of(got);
}

// One blocking ReadFile; nothing is read once `stopping` is set, and nothing waited for once
// the session has hung up. A writer that has gone is end of stream, and a zero-byte write by
// the child reads as zero bytes, not as the end.
ChunkRead read_or_stop(HANDLE pipe, const std::atomic<bool>& stopping, ReaderLine& line,
                       char* target) {
  if (stopping.load()) return ChunkRead::stopped();
  line.reading.store(true);
  if (line.hung_up.load()) {
    line.reading.store(false);
    return read_rest(pipe, target);
  }
  DWORD got = 0;
  const BOOL read = ReadFile(pipe, target, kTerminalReadSize, &got, nullptr);
  const DWORD error = read ? 0 : GetLastError();
  line.reading.store(false);
  if (stopping.load()) return ChunkRead::stopped();
  if (read) return ChunkRead::of(got);
  if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return ChunkRead::ended();
  if (error == ERROR_OPERATION_ABORTED && line.hung_up.load()) return read_rest(pipe, target);
  return ChunkRead::failed(win32_error_text(error));
}

// The current thread's line, set before its first read.
thread_local ReaderLine* t_line = nullptr;

}  // namespace

struct TerminalReaders::System {
  std::atomic<bool> stopping{false};
};

struct TerminalReaders::ReaderSystem {
  BlockedIoThread self;  // for cancelling the ReadFile the reader blocks in
  ReaderLine line;
};

TerminalReaders::System* TerminalReaders::new_system() {
  return new System;
}

TerminalReaders::ReaderSystem* TerminalReaders::new_reader_system() {
  return new ReaderSystem;
}

void TerminalReaders::SystemDeleter::operator()(System* system) const {
  delete system;
}

void TerminalReaders::SystemDeleter::operator()(ReaderSystem* system) const {
  delete system;
}

TerminalReaders::TerminalReaders() : m_system(new_system()) {}

TerminalReaders::~TerminalReaders() {
  shutdown();
}

void TerminalReaders::prepare_reader_thread(Reader& reader, const std::string&) {
  reader.system->self.adopt_current();
  t_line = &reader.system->line;
}

ChunkRead TerminalReaders::read_chunk(platform::PipeEnd::Native pipe, char* target) {
  return read_or_stop(pipe, m_system->stopping, *t_line, target);
}

// The session's child and everything it started have ended, yet a process outside it may still
// hold the other end of its pipes: under Wine, the console host of a child killed while it was
// starting that host inherits the child's pipe ends and runs on for good. Its readers take what
// is left and end, so the session still gives its end notices. A reader inside a read is woken
// until it is out of it; one that is not sees the hang-up before its next read.
void TerminalReaders::hang_up(std::uint64_t session) {
  std::lock_guard lock(m_mutex);
  for (auto& reader : m_readers) {
    if (reader.session != session) continue;
    ReaderLine& line = reader.system->line;
    line.hung_up.store(true);
    while (line.reading.load() && !reader.done.load()) reader.system->self.cancel_once();
  }
}

void TerminalReaders::shutdown() {
  std::lock_guard lock(m_mutex);
  m_system->stopping.store(true, std::memory_order_release);
  for (auto& reader : m_readers) {
    reader.system->self.cancel_until_ended();
    reader.thread.join();
  }
  m_readers.clear();
}

}  // namespace velune
