#include "shell/bridge/answer_queue.hpp"

namespace velune::shell {

AnswerQueue::AnswerQueue(GMainContext* context)
    : m_context(context ? g_main_context_ref(context)
                        : g_main_context_ref(g_main_context_default())) {}

AnswerQueue::~AnswerQueue() {
  {
    std::lock_guard lock(m_mutex);
    if (m_source != 0) {
      if (GSource* source = g_main_context_find_source_by_id(m_context, m_source))
        g_source_destroy(source);
    }
  }
  g_main_context_unref(m_context);
}

void AnswerQueue::post(Deliver deliver, std::string text) {
  std::lock_guard lock(m_mutex);
  m_queued.push_back({std::move(deliver), std::move(text)});
  if (m_source != 0) return;  // the scheduled drain takes this one too
  GSource* source = g_idle_source_new();
  // Ahead of redraws, which an idle priority would wait behind: the page is waiting on it.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, drain, this, nullptr);
  m_source = g_source_attach(source, m_context);
  g_source_unref(source);
}

gboolean AnswerQueue::drain(gpointer data) {
  auto& self = *static_cast<AnswerQueue*>(data);
  std::vector<Answer> batch;  // local: a delivery may run the main loop again
  {
    std::lock_guard lock(self.m_mutex);
    batch.swap(self.m_queued);
    self.m_source = 0;
  }
  for (Answer& answer : batch) answer.deliver(answer.text);
  return G_SOURCE_REMOVE;
}

}  // namespace velune::shell
