#pragma once

#include <string_view>

#include "common/json.hpp"

namespace velune {

// Where the core's events go. emit() may be called from any thread and may block: a sink
// that is full makes the emitting reader wait (back-pressure) instead of dropping data.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, const ordered_json& payload) = 0;
};

// Discards every event (tests and one-shot tools that do not listen).
class NullEventSink final : public EventSink {
 public:
  void emit(std::string_view, const ordered_json&) override {}
};

}  // namespace velune
