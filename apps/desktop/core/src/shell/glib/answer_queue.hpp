#pragma once
// Carries bridge answers from the threads that ran the commands to the main loop. One idle
// source drains every answer queued since it was scheduled, so a burst of answers costs one
// wakeup of the main loop instead of one source each.

#include <glib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/gobject_ptr.hpp"

namespace velune::shell {

class AnswerQueue {
 public:
  // Runs on the main loop with the answer text.
  using Deliver = std::function<void(const std::string&)>;

  // How long the bridge waits with deliver_within() for the answer of a call that started at
  // once: a quick command's answer then goes back in the same pass instead of after a wake-up of
  // the main loop. Short enough that the window cannot be seen to wait.
  static constexpr std::chrono::microseconds kQuickAnswer{250};

  explicit AnswerQueue(GMainContext* context);  // null: the default main context
  ~AnswerQueue();                               // drops answers not yet delivered, unanswered
  AnswerQueue(const AnswerQueue&) = delete;
  AnswerQueue& operator=(const AnswerQueue&) = delete;

  // From any thread; answers run on the main loop in the order they were posted.
  void post(Deliver deliver, std::string text);

  // On the main loop's thread: waits up to `limit`, without sleeping, for an answer, and
  // delivers what is queued then, here and now. True if anything was delivered. Answers keep
  // their order: a drain already scheduled finds them gone, and an answer posted during the
  // wait schedules none, so the main loop is not woken for it.
  bool deliver_within(std::chrono::microseconds limit);

  // Whether deliver_within() is waiting now, so that a test can post during the wait.
  bool waiting();

 private:
  struct Answer {
    Deliver deliver;
    std::string text;
  };
  void drain();
  std::vector<Answer> take();

  GMainContextPtr m_context;
  std::mutex m_mutex;
  std::vector<Answer> m_queued;
  std::atomic<std::size_t> m_count{0};  // m_queued.size(), watched without the lock
  guint m_source = 0;                   // the drain scheduled and not yet begun
  bool m_waiting = false;               // deliver_within() takes what is posted
};

}  // namespace velune::shell
