/*
 * Keeps the installed wording in one atomic pointer and fills its patterns with the details of a
 * message.
 */
#include "common/wording.hpp"

#include <atomic>

namespace velune {

namespace {

std::atomic<Wording> g_wording{nullptr};

}  // namespace

bool install_wording(Wording wording) {
  g_wording.store(wording, std::memory_order_release);
  return true;
}

std::string words(Message message, std::initializer_list<std::string_view> details) {
  const Wording wording = g_wording.load(std::memory_order_acquire);
  std::string text;
  if (!wording) {
    text = "message " + std::to_string(static_cast<int>(message));
    for (std::string_view detail : details) text.append(": ").append(detail);
    return text;
  }
  const std::string_view pattern = wording(message);
  const std::string_view* next = details.begin();
  std::size_t from = 0;
  for (;;) {
    // Slots fill from left to right: "{} of {}" with "3" and "8" gives "3 of 8". The search runs
    // over the pattern alone, so a "{}" inside a detail stays text.
    const std::size_t slot = pattern.find("{}", from);
    if (slot == std::string_view::npos || next == details.end()) break;
    text.append(pattern.substr(from, slot - from)).append(*next++);
    from = slot + 2;
  }
  // Slots left without a detail keep their "{}"; surplus details are dropped.
  text.append(pattern.substr(from));
  return text;
}

}  // namespace velune
