#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velune {

// Threads that run posted jobs in FIFO order. With one thread, jobs run one after another in
// the order they were posted.
class Executor {
 public:
  // `linger`: while jobs come at most this long after a thread ran out of work, it keeps
  // watching for the next one that long before it sleeps. Waking a sleeping thread costs tens
  // of microseconds on a virtual machine's idle CPU; a thread still watching takes a job within
  // a microsecond. Jobs further apart, or zero, and it sleeps at once.
  // `max_threads` above `threads`: a job that finds every thread busy gets a new one, up to
  // that many, so it does not wait behind the others. Threads once started stay.
  Executor(std::string name, unsigned threads,
           std::chrono::microseconds linger = std::chrono::microseconds::zero(),
           unsigned max_threads = 0);
  ~Executor();  // runs what is queued, then joins
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  // True when the job found every thread without work: it starts at once.
  bool post(std::function<void()> job);

 private:
  void run();
  void linger();
  void start_thread();

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_jobs;
  std::atomic<std::size_t> m_queued{0};  // mirrors m_jobs.size() for the lingering threads
  unsigned m_running = 0;
  std::atomic<bool> m_stopping{false};
  std::chrono::microseconds m_linger;
  std::string m_name;
  std::size_t m_max_threads;
  std::vector<std::thread> m_threads;  // grows under m_mutex
};

}  // namespace velune
