#include "shell/bridge/event_flow.hpp"
#include "common/compact_json.hpp"

#include <algorithm>

namespace velune::shell {

QueuedOutput QueuedOutput::of(const TerminalOutput& output) {
  QueuedOutput queued{output.stream, output.session, {}};
  queued.data_json.reserve(output.data.size() + 2);
  append_json_string(queued.data_json, output.data);
  return queued;
}

bool QueuedOutput::joins(const QueuedOutput& next) const {
  return session == next.session && stream == next.stream && next.stream != "system";
}

// JSON escapes each character on its own, so the string of two texts is the first one's string
// without its closing quote, then the second one's without its opening quote.
void QueuedOutput::append(const QueuedOutput& next) {
  data_json.pop_back();
  data_json.append(next.data_json, 1);
}

std::string QueuedOutput::payload_json() const {
  std::string json;
  json.reserve(data_json.size() + stream.size() + 48);
  json += "{\"stream\":";
  append_json_string(json, stream);
  json += ",\"data\":";
  json += data_json;
  json += ",\"session\":" + std::to_string(session) + "}";
  return json;
}

std::string output_json(const TerminalOutput& output) {
  return QueuedOutput::of(output).payload_json();
}

namespace {

// Appends `json` with every character beyond ASCII written as a \u escape (a pair of them
// beyond the basic plane). Outside strings JSON holds ASCII alone, so only string contents
// change, and the page parses the same values. A string of ASCII alone is one byte per
// character all the way into the page's engine; one character beyond Latin-1 would make the
// engine hold and pass on the whole batch as two bytes per character.
void append_as_ascii(std::string& out, std::string_view json) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto escape = [&out](unsigned unit) {
    const char text[] = {'\\',
                         'u',
                         kHex[(unit >> 12) & 15],
                         kHex[(unit >> 8) & 15],
                         kHex[(unit >> 4) & 15],
                         kHex[unit & 15]};
    out.append(text, sizeof text);
  };
  std::size_t i = 0;
  while (i < json.size()) {
    const std::size_t plain = i;
    while (i < json.size() && static_cast<unsigned char>(json[i]) < 0x80) ++i;
    out.append(json.data() + plain, i - plain);
    if (i == json.size()) break;
    // Valid UTF-8: the payloads were written by the JSON writer.
    const auto lead = static_cast<unsigned char>(json[i]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    unsigned code = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    for (std::size_t k = 1; k < length && i + k < json.size(); ++k) {
      code = (code << 6) | (static_cast<unsigned char>(json[i + k]) & 0x3F);
    }
    i += length;
    if (code >= 0x10000) {
      code -= 0x10000;
      escape(0xD800 + (code >> 10));
      escape(0xDC00 + (code & 0x3FF));
    } else {
      escape(code);
    }
  }
}

}  // namespace

std::string delivery_batch(const std::vector<Envelope>& batch) {
  std::size_t size = 2;
  for (const Envelope& envelope : batch) size += envelope.payload_json.size() + 96;
  std::string envelopes;
  envelopes.reserve(size);
  envelopes += '[';
  for (const Envelope& envelope : batch) {
    if (&envelope != &batch.front()) envelopes += ',';
    envelopes += "{\"event\":";
    append_json_string(envelopes, envelope.event);
    envelopes += ",\"listener\":" + std::to_string(envelope.listener);
    envelopes += ",\"handler\":" + std::to_string(envelope.handler);
    envelopes += ",\"payload\":";
    append_as_ascii(envelopes, envelope.payload_json);
    envelopes += ",\"size\":" + std::to_string(envelope.size) + "}";
  }
  envelopes += ']';
  return envelopes;
}

EventFlow::EventFlow(std::function<void()> wake, std::size_t high_watermark)
    : m_wake(std::move(wake)),
      m_high_watermark(high_watermark),
      m_delivery_thread(std::this_thread::get_id()) {}

// Only stores the function. Events already queued do not trigger it; the next emit() does.
void EventFlow::set_wake(std::function<void()> wake) {
  std::lock_guard lock(m_mutex);
  m_wake = std::move(wake);
}

void EventFlow::emit_output(const TerminalOutput& output) {
  enqueue(kTerminalOutputEvent, std::string(), output.data.size(), QueuedOutput::of(output));
}

void EventFlow::emit(std::string_view event, const ordered_json& payload) {
  enqueue(event, compact_json(payload), 0);
}

void EventFlow::enqueue(std::string_view event, std::string payload_json, std::size_t size,
                        std::optional<QueuedOutput> output) {
  std::function<void()> wake;
  {
    std::unique_lock lock(m_mutex);
    // The delivering thread would wait for itself.
    if (std::this_thread::get_id() != m_delivery_thread) {
      m_drained.wait(lock, [&] {
        return m_closed || !listened_locked(event) || outstanding_locked() < m_high_watermark;
      });
    }
    if (m_closed || !listened_locked(event)) return;
    m_queue.push_back(Queued{std::string(event), std::move(payload_json), size, std::move(output)});
    m_queued_units += size;
    if (!m_wake_pending && m_wake) {
      m_wake_pending = true;
      wake = m_wake;
    }
  }
  if (wake) wake();
}

std::uint64_t EventFlow::listen(std::string event, std::uint64_t handler, bool acknowledges) {
  std::lock_guard lock(m_mutex);
  const std::uint64_t id = m_next_listener++;
  m_listeners.emplace(id, Listener{std::move(event), handler, acknowledges});
  return id;
}

bool EventFlow::unlisten(std::string_view event, std::uint64_t listener) {
  {
    std::lock_guard lock(m_mutex);
    auto it = m_listeners.find(listener);
    if (it == m_listeners.end() || it->second.event != event) return false;
    // What the listener still held goes with it, since the outstanding total is summed over the
    // listeners present.
    m_listeners.erase(it);
    if (!listened_locked(event)) {
      // Nobody is left to receive what waits for this event.
      std::erase_if(m_queue, [&](const Queued& queued) {
        if (queued.event != event) return false;
        m_queued_units -= queued.size;
        return true;
      });
      // A wake already asked for may find nothing and end without taking a batch; the next
      // event must ask again, or delivery would wait for good.
      if (m_queue.empty()) m_wake_pending = false;
    }
  }
  m_drained.notify_all();
  return true;
}

void EventFlow::ack(std::uint64_t listener, std::size_t units) {
  {
    std::lock_guard lock(m_mutex);
    auto it = m_listeners.find(listener);
    if (it == m_listeners.end()) return;
    // Limited to what is held: the count is unsigned, and acknowledging 50 of 30 would otherwise
    // wrap around to a huge number and block emitters.
    it->second.held -= std::min(units, it->second.held);
  }
  m_drained.notify_all();
}

void EventFlow::reset() {
  {
    std::lock_guard lock(m_mutex);
    // The id counter is not restarted, so a late acknowledgement from the old page cannot match a
    // listener of the new one.
    m_listeners.clear();
    m_queue.clear();
    m_queued_units = 0;
    m_wake_pending = false;
  }
  m_drained.notify_all();
}

void EventFlow::close() {
  {
    std::lock_guard lock(m_mutex);
    // Set under the lock and not cleared again, so a waiting emitter sees it when notified and
    // drops its event.
    m_closed = true;
    m_listeners.clear();
    m_queue.clear();
    m_queued_units = 0;
    m_wake_pending = false;
  }
  m_drained.notify_all();
}

std::vector<Envelope> EventFlow::take_batch(std::size_t max_units) {
  std::vector<Envelope> batch;
  // The output records of `batch`, by position, made payloads once the lock is released.
  std::vector<std::optional<QueuedOutput>> outputs;
  {
    std::lock_guard lock(m_mutex);
    m_wake_pending = false;
    std::size_t taken = 0;
    while (!m_queue.empty() && (batch.empty() || taken < max_units)) {
      Queued queued = std::move(m_queue.front());
      m_queue.pop_front();
      m_queued_units -= queued.size;
      taken += queued.size;
      auto left = std::count_if(m_listeners.begin(), m_listeners.end(), [&](const auto& entry) {
        return entry.second.event == queued.event;
      });
      for (auto& [id, listener] : m_listeners) {
        if (listener.event != queued.event) continue;
        if (listener.acknowledges) listener.held += queued.size;
        // The last listener takes the record itself: output is copied only for a second one.
        std::optional<QueuedOutput> output = --left == 0 ? std::move(queued.output) : queued.output;
        if (output && !batch.empty() && batch.back().listener == id && outputs.back() &&
            outputs.back()->joins(*output) && batch.back().size + queued.size <= kJoinLimit) {
          outputs.back()->append(*output);
          batch.back().size += queued.size;
          continue;
        }
        batch.push_back(
            Envelope{queued.event, id, listener.handler, queued.payload_json, queued.size});
        outputs.push_back(std::move(output));
      }
    }
  }
  m_drained.notify_all();
  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (outputs[i]) batch[i].payload_json = outputs[i]->payload_json();
  }
  return batch;
}

bool EventFlow::has_pending() const {
  std::lock_guard lock(m_mutex);
  return !m_queue.empty();
}

std::size_t EventFlow::outstanding_units() const {
  std::lock_guard lock(m_mutex);
  return outstanding_locked();
}

bool EventFlow::listened_locked(std::string_view event) const {
  return std::any_of(m_listeners.begin(), m_listeners.end(),
                     [event](const auto& entry) { return entry.second.event == event; });
}

std::size_t EventFlow::outstanding_locked() const {
  std::size_t total = m_queued_units;
  for (const auto& [id, listener] : m_listeners) total += listener.held;
  return total;
}

}  // namespace velune::shell
