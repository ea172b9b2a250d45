#pragma once
// Worker threads fed from one queue: with one worker it runs tasks in arrival order (the command thread);
// with several it is the async runtime. Tasks still queued when the process ends are dropped.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tessivo {

class TaskPool {
 public:
  explicit TaskPool(unsigned workers);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void post(std::function<void()> task);

 private:
  void work();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// The process-wide async runtime, created on first use.
TaskPool& async_runtime();

}  // namespace tessivo
