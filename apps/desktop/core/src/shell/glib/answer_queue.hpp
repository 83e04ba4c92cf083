#pragma once
// Carries bridge answers from the threads that ran the commands to the main loop. One idle
// source drains every answer queued since it was scheduled, so a burst of answers costs one
// wakeup of the main loop instead of one source each.

#include <glib.h>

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

  explicit AnswerQueue(GMainContext* context);  // null: the default main context
  ~AnswerQueue();                               // drops answers not yet delivered, unanswered
  AnswerQueue(const AnswerQueue&) = delete;
  AnswerQueue& operator=(const AnswerQueue&) = delete;

  // From any thread; answers run on the main loop in the order they were posted.
  void post(Deliver deliver, std::string text);

 private:
  struct Answer {
    Deliver deliver;
    std::string text;
  };
  void drain();

  GMainContextPtr m_context;
  std::mutex m_mutex;
  std::vector<Answer> m_queued;
  guint m_source = 0;  // the drain scheduled and not yet begun
};

}  // namespace velune::shell
