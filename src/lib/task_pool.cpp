/*
 * Runs posted tasks on worker threads that share one queue, its lock and a stop flag; the
 * destructor drops what is still queued and joins each worker after the task it is running.
 */
#include "lib/task_pool.h"

#include <algorithm>

namespace tessivo {

TaskPool::TaskPool(unsigned workers) {
  for (unsigned i = 0; i < std::max(1u, workers); ++i) threads_.emplace_back([this] { work(); });
}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

void TaskPool::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void TaskPool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // Run with the lock released, so that a task may itself post and other workers can go on.
    task();
  }
}

TaskPool& async_runtime() {
  // Never destroyed: tasks may still run while the process ends.
  static TaskPool* pool = new TaskPool(std::max(4u, std::thread::hardware_concurrency()));
  return *pool;
}

}  // namespace tessivo
