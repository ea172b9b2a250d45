#pragma once
// Opens a FIFO for writing whenever the test is still not done after a while: a reader that blocks in open()
// then reads one byte and returns, so a regression fails its test instead of hanging the suite. `needed` tells
// whether it had to: the reader answered only once the FIFO had a writer, so it waited in open().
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
          // Again after each opening: a reader may open the FIFO more than once.
          while (!changed_.wait_for(lock, std::chrono::seconds(10), [this] { return done_; })) {
            opened_ = true;
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
              (void)!::write(fd, "x", 1);
              ::close(fd);
            }
          }
        }) {}
  FifoUnblocker(const FifoUnblocker&) = delete;
  FifoUnblocker& operator=(const FifoUnblocker&) = delete;
  ~FifoUnblocker() { stop(); }

  // Called once the reader has answered: whether the answer came only after the FIFO was opened for it.
  bool needed() {
    stop();
    return opened_;
  }

 private:
  void stop() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  bool opened_ = false;
  std::thread thread_;
};

}  // namespace tessivo::testing
