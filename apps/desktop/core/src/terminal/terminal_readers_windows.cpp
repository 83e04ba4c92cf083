// The reader threads on Windows: each blocks in ReadFile on its pipe. Windows has nothing to
// wait on beside an anonymous pipe, so a stop cancels the blocked read (CancelSynchronousIo)
// instead of waking a poll.
#include <windows.h>

#include <cstdint>
#include <system_error>

#include "common/text.hpp"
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

HANDLE own_thread_handle() {
  HANDLE self = nullptr;
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self,
                  THREAD_TERMINATE | SYNCHRONIZE, FALSE, 0);
  return self;
}

// Joins a reader whose loop has ended or is about to, and drops its thread handle.
template <class Reader>
void join_reader(Reader& reader) {
  reader.thread.join();
  if (void* self = reader.self.exchange(nullptr)) CloseHandle(self);
}

}  // namespace

TerminalReaders::TerminalReaders() = default;

TerminalReaders::~TerminalReaders() {
  shutdown();
}

Status TerminalReaders::start(EventSink& events, platform::PipeEnd pipe, std::string stream,
                              std::uint64_t session) {
  std::lock_guard lock(m_mutex);
  Reader& reader = m_readers.emplace_back();
  auto run = [this, &events, &reader, pipe = std::move(pipe), stream = std::move(stream),
              session]() mutable {
    reader.self.store(own_thread_handle(), std::memory_order_release);
    pump_terminal_reads(events, stream, session, [this, handle = pipe.native()](char* target) {
      return read_or_stop(handle, m_stopping, target);
    });
    pipe.close();
    reader.done.store(true, std::memory_order_release);
  };
  try {
    reader.thread = std::thread(std::move(run));
  } catch (const std::system_error& error) {
    m_readers.pop_back();
    return make_error(error.what());
  }
  return {};
}

void TerminalReaders::reap() {
  std::lock_guard lock(m_mutex);
  for (auto it = m_readers.begin(); it != m_readers.end();) {
    if (!it->done.load(std::memory_order_acquire)) {
      ++it;
      continue;
    }
    join_reader(*it);
    it = m_readers.erase(it);
  }
}

void TerminalReaders::shutdown() {
  std::lock_guard lock(m_mutex);
  m_stopping.store(true, std::memory_order_release);
  for (auto& reader : m_readers) {
    // A cancel that comes before the thread enters ReadFile has nothing to cancel, so it is
    // repeated until the thread has seen the stop.
    while (!reader.done.load(std::memory_order_acquire)) {
      void* self = reader.self.load(std::memory_order_acquire);
      if (!self) {
        Sleep(1);
        continue;
      }
      CancelSynchronousIo(self);
      WaitForSingleObject(self, 10);
    }
    join_reader(reader);
  }
  m_readers.clear();
}

}  // namespace velune
