#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace velune {

inline constexpr std::string_view kTerminalOutputEvent = "terminal-output";

// Payload of "terminal-output": "stdout", "stderr" or "system", the text, and the number of the
// session that wrote it, so that a late end notice of an earlier session cannot end a newer one.
struct TerminalOutput {
  std::string stream;
  std::string data;
  std::uint64_t session = 0;
};

inline ordered_json to_json(const TerminalOutput& output) {
  ordered_json out;
  out["stream"] = output.stream;
  out["data"] = output.data;
  out["session"] = output.session;
  return out;
}

// Where the core's events go. Both calls may come from any thread and may block: a sink that is
// full makes the emitting reader wait (back-pressure) instead of dropping data.
class EventSink {
 public:
  virtual ~EventSink() = default;
  // The embedded session's output, as "terminal-output". The sink writes the record for the
  // page; one that paces the session charges it the UTF-8 bytes of `data`. Unless a sink says
  // otherwise, the record goes to emit() as its JSON.
  virtual void emit_output(const TerminalOutput& output) {
    emit(kTerminalOutputEvent, to_json(output));
  }
  // Any other event, with the payload its emitter made; never paced.
  virtual void emit(std::string_view event, const ordered_json& payload) = 0;
};

// Discards every event (tests and one-shot tools that do not listen).
class NullEventSink final : public EventSink {
 public:
  void emit_output(const TerminalOutput&) override {}
  void emit(std::string_view, const ordered_json&) override {}
};

}  // namespace velune
