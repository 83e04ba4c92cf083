#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velune {

// A fixed set of threads that run posted jobs in FIFO order. With one thread, jobs run one
// after another in the order they were posted.
class Executor {
 public:
  Executor(std::string name, unsigned threads);
  ~Executor();  // runs what is queued, then joins
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  void post(std::function<void()> job);

 private:
  void run();

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_jobs;
  bool m_stopping = false;
  std::string m_name;
  std::vector<std::thread> m_threads;
};

}  // namespace velune
