// The reader threads on Windows: each blocks in ReadFile on its pipe, and a stop cancels the
// blocked read (BlockedIoThread) instead of waking a poll.
#include <windows.h>

#include <cstdint>

#include "common/text.hpp"
#include "common/text_windows.hpp"
#include "terminal/blocked_io_thread_windows.hpp"
#include "terminal/terminal_output.hpp"
#include "terminal/terminal_readers.hpp"

namespace velune {

namespace {

// One blocking ReadFile; nothing is read once `stopping` is set. A writer that has gone is end
// of stream, and a zero-byte write by the child reads as zero bytes, not as the end.
ChunkRead read_or_stop(HANDLE pipe, const std::atomic<bool>& stopping, char* target) {
  if (stopping.load(std::memory_order_acquire)) return ChunkRead::stopped();
  DWORD got = 0;
  const BOOL read = ReadFile(pipe, target, kTerminalReadSize, &got, nullptr);
  if (stopping.load(std::memory_order_acquire)) return ChunkRead::stopped();
  if (read) return ChunkRead::of(got);
  const DWORD error = GetLastError();
  if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return ChunkRead::ended();
  return ChunkRead::failed(win32_error_text(error));
}

}  // namespace

struct TerminalReaders::System {
  std::atomic<bool> stopping{false};
};

struct TerminalReaders::ReaderSystem {
  BlockedIoThread self;  // for cancelling the ReadFile the reader blocks in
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
}

ChunkRead TerminalReaders::read_chunk(platform::PipeEnd::Native pipe, char* target) {
  return read_or_stop(pipe, m_system->stopping, target);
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
