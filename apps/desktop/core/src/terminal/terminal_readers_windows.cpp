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

void emit_output(EventSink& events, std::string_view stream, std::string data,
                 std::uint64_t session) {
  try {
    events.emit(kTerminalOutputEvent,
                to_json(TerminalOutput{std::string(stream), std::move(data), session}));
  } catch (...) {
    // A sink that cannot deliver loses the event; the session goes on.
  }
}

// As pump_terminal_stream: one event per read that yields text, the read-failure notice on
// "stderr", then the end-of-session notice; nothing more once `stopping` is set.
void pump_terminal_pipe(EventSink& events, HANDLE pipe, std::string_view stream,
                        const std::atomic<bool>& stopping, std::uint64_t session) {
  StreamDecoder decoder;
  DWORD failure = 0;
  for (;;) {
    if (stopping.load(std::memory_order_acquire)) return;
    DWORD got = 0;
    const BOOL read = ReadFile(pipe, decoder.read_target(), kTerminalReadSize, &got, nullptr);
    if (stopping.load(std::memory_order_acquire)) return;
    if (!read) {
      const DWORD error = GetLastError();
      // A writer that has gone is end of stream.
      if (error != ERROR_BROKEN_PIPE && error != ERROR_HANDLE_EOF) failure = error;
      break;
    }
    // A zero-byte write by the child reads as zero bytes; it is not end of stream here.
    if (std::string text = decoder.take(got); !text.empty()) {
      emit_output(events, stream, std::move(text), session);
    }
  }
  if (std::string tail = decoder.finish(); !tail.empty()) {
    emit_output(events, stream, std::move(tail), session);
  }
  if (failure != 0) {
    emit_output(events, "stderr", read_failure_notice(win32_error_text(failure)), session);
  }
  emit_output(events, "system", std::string(kSessionEndedNotice), session);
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
    pump_terminal_pipe(events, pipe.native(), stream, m_stopping, session);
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
