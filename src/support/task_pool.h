#pragma once
// Threads that run posted tasks.
// - TaskPool: a fixed number of workers fed from one queue; with one worker it runs tasks in arrival order
//   (a command lane). Tasks still queued when it is destroyed are dropped.
// - ThreadsOnDemand: every task starts at once on an idle thread or a new one, so no task ever waits for
//   another (the async runtime: a download that stalls holds only its own thread).
// A task that throws ends only itself: the pool logs it under its area's prefix, hands the exception's text
// to the task's `on_failure` (which answers the caller), and goes on with the next task.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tessivo {

// Told the exception's text when its task throws.
using TaskFailed = std::function<void(const std::string& message)>;

struct PostedTask {
  std::function<void()> task;
  TaskFailed on_failure;
};

class TaskPool {
 public:
  explicit TaskPool(unsigned workers, std::string area = "tasks");
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void post(std::function<void()> task, TaskFailed on_failure = nullptr);

  // Runs `task` once no task has been posted for `quiet` and the queue is empty, or, when the pool never
  // goes quiet, between two tasks at the latest `deadline` after this call. For work that must not delay
  // the pool's own tasks (a single-worker lane) yet must not wait forever.
  void post_when_quiet(std::function<void()> task, std::chrono::milliseconds quiet, std::chrono::milliseconds deadline);

 private:
  using Clock = std::chrono::steady_clock;
  struct Deferred {
    std::function<void()> task;
    std::chrono::milliseconds quiet;
    Clock::time_point deadline;
  };
  void work();
  // With the lock held: the deferred task due now, if any.
  bool take_due_deferred(PostedTask& out, Clock::time_point now);
  const std::string area_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<PostedTask> queue_;
  std::deque<Deferred> deferred_;
  Clock::time_point last_post_ = Clock::now();
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

class ThreadsOnDemand {
 public:
  explicit ThreadsOnDemand(std::chrono::milliseconds idle_exit = std::chrono::seconds(60), std::string area = "async");
  ~ThreadsOnDemand();
  ThreadsOnDemand(const ThreadsOnDemand&) = delete;
  ThreadsOnDemand& operator=(const ThreadsOnDemand&) = delete;

  void post(std::function<void()> task, TaskFailed on_failure = nullptr);
  // Threads alive now, busy or idle (for tests and figures).
  size_t threads() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

// The process-wide async runtime, created on first use.
ThreadsOnDemand& async_runtime();

}  // namespace tessivo
