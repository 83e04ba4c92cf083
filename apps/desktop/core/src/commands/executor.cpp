#include "commands/executor.hpp"

#include <pthread.h>

#include "common/spin_wait.hpp"

namespace velune {

Executor::Executor(std::string name, unsigned threads, std::chrono::microseconds linger)
    : m_linger(linger), m_name(std::move(name)) {
  for (unsigned i = 0; i < threads; ++i) m_threads.emplace_back([this] { run(); });
}

Executor::~Executor() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_wake.notify_all();
  for (auto& thread : m_threads) thread.join();
}

bool Executor::post(std::function<void()> job) {
  bool idle = false;
  {
    std::lock_guard lock(m_mutex);
    idle = m_jobs.empty() && m_running < m_threads.size();
    m_jobs.push_back(std::move(job));
    m_queued.store(m_jobs.size(), std::memory_order_release);
  }
  m_wake.notify_one();
  return idle;
}

void Executor::linger() {
  spin_until(
      [this] {
        return m_queued.load(std::memory_order_acquire) > 0 ||
               m_stopping.load(std::memory_order_relaxed);
      },
      m_linger);
}

void Executor::run() {
  pthread_setname_np(pthread_self(), m_name.substr(0, 15).c_str());
  bool ran = false;
  for (;;) {
    // Only after a job: a thread that has been asleep has no reason to expect another soon.
    if (ran) linger();
    std::function<void()> job;
    {
      std::unique_lock lock(m_mutex);
      m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
      if (m_jobs.empty()) return;  // stopping and drained
      job = std::move(m_jobs.front());
      m_jobs.pop_front();
      m_queued.store(m_jobs.size(), std::memory_order_release);
      ++m_running;
    }
    job();
    ran = true;
    std::lock_guard lock(m_mutex);
    --m_running;
  }
}

}  // namespace velune
