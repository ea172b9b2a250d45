#pragma once
// Opens a FIFO for writing if the test is still not done after a while: a reader that blocks in open() then
// reads one byte and returns, so a regression fails its test instead of hanging the suite.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace tessivo::testing {

class FifoUnblocker {
 public:
  explicit FifoUnblocker(std::filesystem::path fifo)
      : thread_([this, fifo] {
          std::unique_lock lock(mutex_);
          if (changed_.wait_for(lock, std::chrono::seconds(10), [this] { return done_; })) return;
          const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
          if (fd >= 0) {
            (void)!::write(fd, "x", 1);
            ::close(fd);
          }
        }) {}
  FifoUnblocker(const FifoUnblocker&) = delete;
  FifoUnblocker& operator=(const FifoUnblocker&) = delete;
  ~FifoUnblocker() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace tessivo::testing
