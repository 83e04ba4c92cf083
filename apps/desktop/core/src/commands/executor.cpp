/*
 * Worker threads share one locked queue and leave only once stopping is set and the queue is
 * empty.
 */
#include "commands/executor.hpp"

#include <pthread.h>

namespace velune {

Executor::Executor(std::string name, unsigned threads) : m_name(std::move(name)) {
  for (unsigned i = 0; i < threads; ++i) m_threads.emplace_back([this] { run(); });
}

Executor::~Executor() {
  {
    // Setting the flag under the lock keeps a thread from missing the wake-up between its check
    // and its sleep.
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_wake.notify_all();
  for (auto& thread : m_threads) thread.join();
}

void Executor::post(std::function<void()> job) {
  {
    std::lock_guard lock(m_mutex);
    m_jobs.push_back(std::move(job));
  }
  m_wake.notify_one();
}

void Executor::run() {
  // Linux limits thread names to 15 characters plus the terminator.
  pthread_setname_np(pthread_self(), m_name.substr(0, 15).c_str());
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(m_mutex);
      m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
      if (m_jobs.empty()) return;  // stopping and drained
      job = std::move(m_jobs.front());
      m_jobs.pop_front();
    }
    // Runs unlocked, so a job may post another.
    job();
  }
}

}  // namespace velune
