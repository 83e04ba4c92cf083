// The session's input queue: what every system shares. Writing to the pipe, and waking a
// writer that a child no longer reading holds up, are each system's own.
#include "terminal/terminal_input.hpp"

#include <algorithm>
#include <system_error>

namespace velune {

TerminalInput::TerminalInput(platform::PipeEnd pipe)
    : m_pipe(std::move(pipe)), m_system(new_system()) {}

Result<std::unique_ptr<TerminalInput>> TerminalInput::start_writer(
    std::unique_ptr<TerminalInput> input) {
  try {
    input->m_thread = std::thread([raw = input.get()] { raw->run(); });
  } catch (const std::system_error& error) {
    return make_error(error.what());  // the destructor releases the pipe
  }
  return input;
}

TerminalInput::~TerminalInput() {
  {
    std::lock_guard lock(m_mutex);
    m_closing = true;
  }
  m_wake.notify_all();
  m_room.notify_all();
  stop_writer();
  m_pipe.close();
}

namespace {

// What the writer hands the system at a time: the child's progress shows after each piece.
constexpr std::size_t kDeliveryPiece = 16 * 1024;

}  // namespace

std::string input_stalled_text(std::chrono::milliseconds limit, std::size_t sent,
                               std::size_t left) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
  const std::string wait =
      seconds > 0 ? std::to_string(seconds) + " 秒" : std::to_string(limit.count()) + " 毫秒";
  std::string text = "终端输入无法送达：程序已 " + wait + "没有读取输入，输入缓冲区已满";
  if (sent > 0) {
    text += "（本次输入已送出前 " + std::to_string(sent) + " 字节，其余 " + std::to_string(left) +
            " 字节未送出）";
  }
  return text;
}

Status TerminalInput::write(std::string_view bytes) {
  std::unique_lock lock(m_mutex);
  if (m_failure) return make_error(*m_failure);
  if (bytes.empty()) return {};
  if (std::optional<std::string> gone = reader_gone_text()) return make_error(std::move(*gone));
  const std::size_t total = bytes.size();
  while (!bytes.empty()) {
    if (m_queued >= kMaxQueuedInput) {
      // Back-pressure: wait while the child takes what is queued; give up only when it takes
      // nothing at all for the stall limit.
      const std::uint64_t before = m_delivered;
      const bool moved = m_room.wait_for(
          lock, m_stall_limit, [&] { return m_closing || m_failure || m_delivered != before; });
      if (m_failure) return make_error(*m_failure);
      if (m_closing) return {};
      if (!moved) {
        return make_error(input_stalled_text(m_stall_limit, total - bytes.size(), bytes.size()));
      }
      continue;
    }
    const std::size_t take = std::min(kMaxQueuedInput - m_queued, bytes.size());
    m_queue.emplace_back(bytes.substr(0, take));
    m_queued += take;
    bytes.remove_prefix(take);
    m_wake.notify_one();
  }
  return {};
}

void TerminalInput::run() {
  prepare_writer_thread();
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [this] { return m_closing || !m_queue.empty(); });
    if (m_closing) return;
    const std::string chunk = std::move(m_queue.front());
    m_queue.pop_front();
    lock.unlock();
    Delivery delivery;
    std::size_t done = 0;
    while (done < chunk.size()) {
      const std::size_t piece = std::min(kDeliveryPiece, chunk.size() - done);
      delivery = deliver(std::string_view(chunk).substr(done, piece));
      if (delivery.closing || delivery.error) break;
      done += piece;
      lock.lock();
      m_queued -= piece;
      m_delivered += piece;
      lock.unlock();
      m_room.notify_all();
    }
    lock.lock();
    m_queued -= chunk.size() - done;
    if (delivery.closing) {
      m_room.notify_all();
      return;
    }
    if (delivery.error) {
      m_failure = std::move(delivery.error);
      m_queue.clear();
      m_queued = 0;
      m_room.notify_all();
    }
  }
}

}  // namespace velune
