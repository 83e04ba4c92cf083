#include "shell/glib/answer_queue.hpp"

#include "common/spin_wait.hpp"
#include "shell/glib/main_loop.hpp"

namespace velune::shell {

AnswerQueue::AnswerQueue(GMainContext* context)
    : m_context(g_main_context_ref(context ? context : g_main_context_default())) {}

AnswerQueue::~AnswerQueue() {
  std::lock_guard lock(m_mutex);
  if (m_source == 0) return;
  if (GSource* source = g_main_context_find_source_by_id(m_context.get(), m_source))
    g_source_destroy(source);
}

void AnswerQueue::post(Deliver deliver, std::string text) {
  std::lock_guard lock(m_mutex);
  m_queued.push_back({std::move(deliver), std::move(text)});
  m_count.store(m_queued.size(), std::memory_order_release);
  // The scheduled drain takes this one too, or the main thread waiting for it does.
  if (m_source != 0 || m_waiting) return;
  // Ahead of redraws, which an idle priority would wait behind: the page is waiting on it.
  m_source = shell::post([this] { drain(); }, G_PRIORITY_DEFAULT, m_context.get());
}

std::vector<AnswerQueue::Answer> AnswerQueue::take() {
  std::vector<Answer> batch;
  batch.swap(m_queued);
  m_count.store(0, std::memory_order_release);
  return batch;
}

void AnswerQueue::drain() {
  std::vector<Answer> batch;  // local: a delivery may run the main loop again
  {
    std::lock_guard lock(m_mutex);
    batch = take();
    m_source = 0;
  }
  for (Answer& answer : batch) answer.deliver(answer.text);
}

bool AnswerQueue::waiting() {
  std::lock_guard lock(m_mutex);
  return m_waiting;
}

bool AnswerQueue::deliver_within(std::chrono::microseconds limit) {
  {
    std::lock_guard lock(m_mutex);
    m_waiting = true;
  }
  spin_until([this] { return m_count.load(std::memory_order_acquire) > 0; }, limit);
  std::vector<Answer> batch;
  {
    // Whatever came while waiting is taken here, since none of it scheduled a drain.
    std::lock_guard lock(m_mutex);
    m_waiting = false;
    batch = take();
  }
  for (Answer& answer : batch) answer.deliver(answer.text);
  return !batch.empty();
}

}  // namespace velune::shell
