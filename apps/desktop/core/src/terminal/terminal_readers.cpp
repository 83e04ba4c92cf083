// The set of reader threads: what every system shares. Reading one chunk, and stopping a
// reader blocked in a read, are each system's own.
#include "terminal/terminal_readers.hpp"

#include <system_error>

namespace velune {

Status TerminalReaders::start(EventSink& events, platform::PipeEnd pipe, std::string stream,
                              std::uint64_t session) {
  std::lock_guard lock(m_mutex);
  Reader& reader = m_readers.emplace_back();
  reader.session = session;
  auto run = [this, &events, &reader, pipe = std::move(pipe), stream = std::move(stream),
              session]() mutable {
    prepare_reader_thread(reader, stream);
    pump_terminal_reads(events, stream, session, [this, native = pipe.native()](char* target) {
      return read_chunk(native, target);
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
    it->thread.join();
    it = m_readers.erase(it);
  }
}

}  // namespace velune
