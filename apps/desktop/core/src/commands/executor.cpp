#include "commands/executor.hpp"

#include <pthread.h>

#include <algorithm>
#include <optional>
#include <system_error>

#include "common/spin_wait.hpp"

namespace velune {

Executor::Executor(std::string name, unsigned threads, std::chrono::microseconds linger,
                   unsigned max_threads)
    : m_linger(linger), m_name(std::move(name)), m_max_threads(std::max(threads, max_threads)) {
  std::lock_guard lock(m_mutex);
  for (unsigned i = 0; i < threads; ++i) start_thread();
}

void Executor::start_thread() {
  m_threads.emplace_back([this] { run(); });
}

Executor::~Executor() {
  {
    // Setting the flag under the lock keeps a thread from missing the wake-up between its check
    // and its sleep.
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_wake.notify_all();
  // No job posts to its own executor, and nobody posts once it is being destroyed: the list is
  // final here.
  for (auto& thread : m_threads) thread.join();
}

bool Executor::post(std::function<void()> job) {
  bool idle = false;
  {
    std::lock_guard lock(m_mutex);
    const std::size_t taken = m_running + m_jobs.size();  // threads with work once woken
    idle = taken < m_threads.size();
    if (!idle && m_threads.size() < m_max_threads) {
      try {
        start_thread();
      } catch (const std::system_error&) {
        // No thread to be had: the job waits for one of the busy ones.
      }
    }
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
  using Clock = std::chrono::steady_clock;
  pthread_setname_np(pthread_self(), m_name.substr(0, 15).c_str());
  std::optional<Clock::time_point> out_of_work_at;
  // Whether the last job came within the linger of the thread running out of work: calls come
  // in bursts, and only inside one is the next worth watching for. A lone call after a pause
  // (a keystroke) leaves the thread to sleep at once.
  bool in_burst = false;
  for (;;) {
    if (in_burst) linger();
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
    in_burst = out_of_work_at && Clock::now() - *out_of_work_at <= m_linger;
    job();
    std::lock_guard lock(m_mutex);
    --m_running;
    out_of_work_at = Clock::now();
  }
}

}  // namespace velune
