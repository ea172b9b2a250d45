#pragma once
// A gate that tasks wait at until the test opens it.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tessivo::testing {

class Gate {
 public:
  void wait() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Waits (bounded, so a fault fails the test instead of hanging it) until `n` tasks stand at the gate.
  int wait_for_waiting(int n, std::chrono::seconds bound = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, bound, [&] { return waiting_ >= n; });
    return waiting_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool open_ = false;
};

}  // namespace tessivo::testing
