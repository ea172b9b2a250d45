/*
 * Runs posted tasks on background threads in two ways, both through run_task, which catches and
 * logs what a task throws. TaskPool's workers sleep on one condition variable and, under the
 * mutex, take either a deferred task that is due or the front of the queue, then run it with the
 * mutex released. ThreadsOnDemand hands a task to a free idle thread or else starts one, which
 * keeps taking tasks until it has idled for idle_exit or the runtime stops. Stop flags are set
 * under the same mutexes, so a worker about to wait cannot miss them.
 */
#include "support/task_pool.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "support/exceptions.h"
#include "support/thread_start.h"
#include "support/log.h"

namespace tessivo {

namespace {

// The inner try covers the logging and on_failure too: this function is noexcept, so an exception
// escaping from either would end the process.
void run_task(const std::string& area, const PostedTask& posted) noexcept {
  try {
    posted.task();
  } catch (...) {
    try {
      const std::string message = exception_message(std::current_exception());
      log_err(fmt::format("[{}] Tarefa terminou com exceção: {}", area, message));
      if (posted.on_failure) posted.on_failure(message);
    } catch (...) {
      // Nothing more to tell, and nobody to tell it to: the pool goes on.
    }
  }
}

}  // namespace

TaskPool::TaskPool(unsigned workers, std::string area) : area_(std::move(area)) {
  // A request for 0 workers still starts one, since otherwise posted tasks would never run.
  for (unsigned i = 0; i < std::max(1u, workers); ++i) threads_.push_back(start_thread(area_, [this] { work(); }));
}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Dropped tasks are not reported: their on_failure is not called.
    queue_.clear();
    deferred_.clear();
  }
  wake_.notify_all();
  // Waits for the tasks already running, so the pool must not be destroyed from one of its own
  // tasks: that thread would join itself.
  for (auto& t : threads_) t.join();
}

void TaskPool::post(std::function<void()> task, TaskFailed on_failure) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back({std::move(task), std::move(on_failure)});
    // Restarts the quiet period; post_when_quiet leaves this time alone, so deferred tasks do not
    // postpone each other.
    last_post_ = Clock::now();
  }
  wake_.notify_one();
}

void TaskPool::post_when_quiet(std::function<void()> task, std::chrono::milliseconds quiet,
                               std::chrono::milliseconds deadline) {
  {
    std::lock_guard lock(mutex_);
    deferred_.push_back({std::move(task), quiet, Clock::now() + deadline});
  }
  wake_.notify_one();
}

bool TaskPool::take_due_deferred(PostedTask& out, Clock::time_point now) {
  if (deferred_.empty()) return false;
  const Deferred& d = deferred_.front();
  // Only the front deferred task is considered, even if a later one has an earlier deadline. With
  // quiet 200 ms, a deadline at 1000 ms and the last post at 900 ms, it is not due at 950 ms, but
  // at 1000 ms it is, whatever the queue holds.
  const bool quiet = queue_.empty() && now >= last_post_ + d.quiet;
  if (!quiet && now < d.deadline) return false;
  out = {std::move(deferred_.front().task), nullptr};
  deferred_.pop_front();
  return true;
}

void TaskPool::work() {
  for (;;) {
    PostedTask task;
    {
      std::unique_lock lock(mutex_);
      for (;;) {
        if (stopping_) return;
        // Asked before the queue is looked at, so a task past its deadline goes ahead of those
        // waiting there.
        if (take_due_deferred(task, Clock::now())) break;
        if (!queue_.empty()) {
          task = std::move(queue_.front());
          queue_.pop_front();
          break;
        }
        if (deferred_.empty()) {
          wake_.wait(lock);
        } else {
          const Deferred& d = deferred_.front();
          wake_.wait_until(lock, std::min(last_post_ + d.quiet, d.deadline));
        }
      }
    }
    run_task(area_, task);
  }
}

// ThreadsOnDemand -------------------------------------------------------------------------------------------

struct ThreadsOnDemand::Shared {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<PostedTask> queue;
  size_t idle = 0;
  size_t alive = 0;
  bool stopping = false;
  std::chrono::milliseconds idle_exit;
  std::string area;
};

namespace {

// Each thread owns a share of the state, so a task still running when the runtime is destroyed is safe.
void on_demand_worker(std::shared_ptr<ThreadsOnDemand::Shared> s, PostedTask first) {
  PostedTask task = std::move(first);
  for (;;) {
    run_task(s->area, task);
    // Frees what the finished task captured now, not after an idle wait that may last the whole of
    // idle_exit.
    task = {};
    std::unique_lock lock(s->mutex);
    ++s->idle;
    // On a timeout wait_for answers the condition's last value, so a task queued at that moment is
    // still taken and not left behind by an exiting thread.
    const bool woke = s->wake.wait_for(lock, s->idle_exit, [&] { return s->stopping || !s->queue.empty(); });
    --s->idle;
    if (!woke || s->stopping) {
      --s->alive;
      return;
    }
    task = std::move(s->queue.front());
    s->queue.pop_front();
  }
}

}  // namespace

ThreadsOnDemand::ThreadsOnDemand(std::chrono::milliseconds idle_exit, std::string area)
    : shared_(std::make_shared<Shared>()) {
  shared_->idle_exit = idle_exit;
  shared_->area = std::move(area);
}

ThreadsOnDemand::~ThreadsOnDemand() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
    shared_->queue.clear();
  }
  shared_->wake.notify_all();
}

void ThreadsOnDemand::post(std::function<void()> task, TaskFailed on_failure) {
  PostedTask posted{std::move(task), std::move(on_failure)};
  {
    std::lock_guard lock(shared_->mutex);
    // An idle thread that has not yet taken a queued task is not free for this one.
    if (shared_->idle > shared_->queue.size()) {
      shared_->queue.push_back(std::move(posted));
      shared_->wake.notify_one();
      return;
    }
    ++shared_->alive;
  }
  // Shared between the new thread and this function, so the task can be recovered below when the
  // thread does not start.
  auto held = std::make_shared<PostedTask>(std::move(posted));
  try {
    start_thread(shared_->area, [s = shared_, held] { on_demand_worker(s, std::move(*held)); }).detach();
  } catch (const std::system_error& e) {
    // No thread to spare: the task waits for the next thread that goes idle.
    log_err(fmt::format("[{}] Sem thread livre para a tarefa: {}", shared_->area, e.what()));
    std::lock_guard lock(shared_->mutex);
    --shared_->alive;
    shared_->queue.push_back(std::move(*held));
  }
}

size_t ThreadsOnDemand::threads() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->alive;
}

ThreadsOnDemand& async_runtime() {
  // Never destroyed: tasks may still run while the process ends.
  static ThreadsOnDemand* runtime = new ThreadsOnDemand();
  return *runtime;
}

}  // namespace tessivo
