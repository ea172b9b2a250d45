/*
 * Runs copy jobs on detached threads fed by three queues, one per use. A request is looked up by
 * its key: a new key makes a job and queues it, a known one adds its callback to the job already
 * there. A thread takes a job, runs its `make` with the lock released, then drops the key and
 * hands the one result to the callbacks gathered. One mutex guards the queues, the map and what
 * changes in a job.
 */
#include "images/copy_scheduler.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "support/exceptions.h"
#include "support/thread_start.h"

namespace tessivo::images {

namespace fs = std::filesystem;

namespace {

struct Job {
  // Kept here as well as in the map, so the thread that made the copy can erase the entry.
  std::string key;
  CopyUse use;
  std::function<Result<fs::path>()> make;
  std::vector<CopyMade> waiting;
};

class Scheduler {
 public:
  Scheduler() {
    for (size_t i = 0; i < kSharedDecoders; ++i) start_thread("images", [this] { work(false); }).detach();
    start_thread("images", [this] { work(true); }).detach();
  }

  void schedule(const std::string& key, CopyUse use, std::function<Result<fs::path>()> make, CopyMade done) {
    {
      std::lock_guard lock(mutex_);
      if (auto at = jobs_.find(key); at != jobs_.end()) {
        Job& job = *at->second;
        job.waiting.push_back(std::move(done));
        // A lower value is more urgent: a wall request (0) moves a job queued as list (2), while a
        // list request leaves a wall job where it is. The wake-up lets the wall-only thread see a
        // job it could not take before.
        if (use < job.use && raise(at->second, use)) wake_.notify_all();
        return;
      }
      auto job = std::make_shared<Job>(Job{key, use, std::move(make), {}});
      job->waiting.push_back(std::move(done));
      jobs_.emplace(key, job);
      queued(use).push_back(std::move(job));
    }
    // Waking a single thread could pick the wall-only one, which would go back to sleep while a
    // list job waits.
    wake_.notify_all();
  }

 private:
  std::deque<std::shared_ptr<Job>>& queued(CopyUse use) { return queues_[static_cast<size_t>(use)]; }

  // A job still waiting moves to the queue of its new use; one being made already is left alone.
  bool raise(const std::shared_ptr<Job>& job, CopyUse use) {
    auto& from = queued(job->use);
    const auto at = std::find(from.begin(), from.end(), job);
    if (at == from.end()) return false;
    from.erase(at);
    job->use = use;
    queued(use).push_back(job);
    return true;
  }

  // With the lock held: the next job this thread may take, wall first.
  std::shared_ptr<Job> take(bool wall_only) {
    for (CopyUse use : {CopyUse::wall, CopyUse::view, CopyUse::list}) {
      if (wall_only && use != CopyUse::wall) break;
      auto& queue = queued(use);
      if (queue.empty()) continue;
      std::shared_ptr<Job> job = std::move(queue.front());
      queue.pop_front();
      return job;
    }
    return nullptr;
  }

  void work(bool wall_only) {
    for (;;) {
      std::shared_ptr<Job> job;
      {
        std::unique_lock lock(mutex_);
        // The test itself takes the job under the lock, so a thread woken for nothing, or beaten
        // to the job, just waits again.
        wake_.wait(lock, [&] { return (job = take(wall_only)) != nullptr; });
      }
      Result<fs::path> made = err("");
      // An exception leaving a thread's function would end the process; here it becomes the error
      // the callbacks receive.
      try {
        made = job->make();
      } catch (...) {
        made = err(exception_message(std::current_exception()));
      }
      std::vector<CopyMade> waiting;
      {
        std::lock_guard lock(mutex_);
        // Key and callbacks go under one lock: a request before this point gets this result, a
        // later one starts a new job.
        jobs_.erase(job->key);
        waiting = std::move(job->waiting);
      }
      // Called without the lock, so a callback may schedule another copy.
      for (const CopyMade& done : waiting) done(made);
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::array<std::deque<std::shared_ptr<Job>>, 3> queues_;
  std::map<std::string, std::shared_ptr<Job>> jobs_;  // waiting or being made
};

}  // namespace

void schedule_copy(const std::string& key, CopyUse use, std::function<Result<fs::path>()> make, CopyMade done) {
  // Never destroyed: its threads live as long as the process.
  static Scheduler* scheduler = new Scheduler();
  scheduler->schedule(key, use, std::move(make), std::move(done));
}

}  // namespace tessivo::images
