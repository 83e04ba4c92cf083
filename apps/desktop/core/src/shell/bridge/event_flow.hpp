#pragma once
// Events on their way from the core's threads to the page, with flow control: units (UTF-8
// bytes of terminal data) that are queued or delivered but not yet acknowledged are counted,
// and above the high watermark emit() makes the emitting thread wait.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/event_sink.hpp"

namespace velune::shell {

// One listener call on the page: `payload_json` is the payload as compact JSON text.
struct Envelope {
  std::string event;
  std::uint64_t listener = 0;
  std::uint64_t handler = 0;
  std::string payload_json;
  std::size_t size = 0;
};

// The page's JSON of a terminal output record, as to_json() and compact_json() make it.
std::string output_json(const TerminalOutput& output);

// A terminal output record waiting for the page, its text already written as a JSON string
// (quotes included) by the thread that emitted it: joining two is appending, and the delivering
// thread only copies.
struct QueuedOutput {
  std::string stream;
  std::uint64_t session = 0;
  std::string data_json;

  static QueuedOutput of(const TerminalOutput& output);
  // Whether `next` may be appended: the same session's same stream; a notice of the system stays
  // an envelope of its own.
  bool joins(const QueuedOutput& next) const;
  void append(const QueuedOutput& next);
  std::string payload_json() const;
};

// A batch as the page's bridge takes it: a JSON array of envelopes, handed over as one string
// argument of a fixed function, so that it is data to the script engine whatever the payloads
// hold.
std::string delivery_batch(const std::vector<Envelope>& batch);

class EventFlow final : public EventSink {
 public:
  // What the page may hold unprocessed. The web process draws a frame whatever the frame
  // carries, and the widget takes in about one delivery between two frames, so the terminal's
  // pace is the bytes each frame takes in: with 256 KiB the widget ran dry between frames and
  // reached under half of xterm.js fed with no IPC. The shell delivers up to a megabyte at a
  // time, and this holds half a delivery more, so that the next one is on its way while the page
  // takes in the last: measured with a 100 MiB flood, 1.5 MiB and 1 MiB deliveries drew about a
  // third faster than 1 MiB and 512 KiB. A keystroke's echo waits behind what is held: about
  // 40-50 ms at this size during a flood.
  static constexpr std::size_t kDefaultHighWatermark = 3u << 19;
  // Consecutive output of one session and stream for one listener is handed over as one
  // envelope up to this size: the widget takes one large write for less than many small ones,
  // and still returns to drawing between envelopes.
  static constexpr std::size_t kJoinLimit = 256u << 10;

  // `wake` is called (from any thread, without the lock) when events wait to be delivered
  // and no wake-up is pending since the last take_batch(). The constructing thread is the one
  // that delivers and acknowledges: emit() never blocks there.
  explicit EventFlow(std::function<void()> wake = {},
                     std::size_t high_watermark = kDefaultHighWatermark);

  void set_wake(std::function<void()> wake);

  // Charged the bytes of the output's text, and paced by them.
  void emit_output(const TerminalOutput& output) override;
  // Charged nothing.
  void emit(std::string_view event, const ordered_json& payload) override;

  std::uint64_t listen(std::string event, std::uint64_t handler, bool acknowledges);
  // False when no such listener exists for that event.
  bool unlisten(std::string_view event, std::uint64_t listener);
  void ack(std::uint64_t listener, std::size_t units);
  // The page went away: every listener and everything queued for it is released.
  void reset();
  // The application ends: from now on emit() drops and never waits.
  void close();

  // Takes queued events, at least one and until `max_units` are reached, as envelopes for the
  // current listeners, in emission order, consecutive output joined (see kJoinLimit). Clears the
  // pending wake-up.
  std::vector<Envelope> take_batch(std::size_t max_units);
  bool has_pending() const;
  std::size_t outstanding_units() const;

 private:
  struct Listener {
    std::string event;
    std::uint64_t handler;
    bool acknowledges;
    std::size_t held = 0;
  };
  // Terminal output stays a record until it is taken, when it may be joined to the output
  // before it; other events keep their JSON.
  struct Queued {
    std::string event;
    std::string payload_json;
    std::size_t size;
    std::optional<QueuedOutput> output;
  };

  void enqueue(std::string_view event, std::string payload_json, std::size_t size,
               std::optional<QueuedOutput> output = std::nullopt);
  bool listened_locked(std::string_view event) const;
  std::size_t outstanding_locked() const;

  mutable std::mutex m_mutex;
  std::condition_variable m_drained;
  std::function<void()> m_wake;
  const std::size_t m_high_watermark;
  const std::thread::id m_delivery_thread;
  std::map<std::uint64_t, Listener> m_listeners;
  std::deque<Queued> m_queue;
  std::size_t m_queued_units = 0;
  std::uint64_t m_next_listener = 1;
  bool m_wake_pending = false;
  bool m_closed = false;
};

}  // namespace velune::shell
