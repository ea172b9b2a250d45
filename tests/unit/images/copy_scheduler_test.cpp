// The decodes' turns: the wall's copy never waits behind a gallery's, requests keep their order within a
// use, one picture asked twice is decoded once, and waiting holds no thread.
#include "images/copy_scheduler.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace tessivo;
using namespace tessivo::images;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Decodes that hold their thread until let go.
struct Held {
  std::promise<void> go;
  std::shared_future<void> released{go.get_future().share()};
  std::atomic<int> started{0};
  std::vector<std::future<Result<fs::path>>> answers;

  void hold(const std::string& key, CopyUse use) {
    auto answer = std::make_shared<std::promise<Result<fs::path>>>();
    answers.push_back(answer->get_future());
    schedule_copy(key, use, [this, released = released] {
      ++started;
      released.wait();
      return Result<fs::path>(fs::path("held"));
    }, [answer](Result<fs::path> r) { answer->set_value(std::move(r)); });
  }
  void release_and_wait() {
    go.set_value();
    for (auto& a : answers) a.wait();
  }
};

// The order in which scheduled decodes ran.
struct Log {
  std::mutex mutex;
  std::vector<std::string> ran;
  std::vector<std::future<Result<fs::path>>> answers;

  void add(const std::string& key, CopyUse use) {
    auto answer = std::make_shared<std::promise<Result<fs::path>>>();
    answers.push_back(answer->get_future());
    schedule_copy(key, use, [this, key] {
      std::lock_guard lock(mutex);
      ran.push_back(key);
      return Result<fs::path>(fs::path(key));
    }, [answer](Result<fs::path> r) { answer->set_value(std::move(r)); });
  }
  void wait() {
    for (auto& a : answers) a.wait();
  }
};

size_t threads_of_process() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

}  // namespace

TEST(CopyScheduler, TheWallsCopyIsMadeWhileTheGallerysHoldEveryOtherDecoder) {
  Held gallery;
  for (size_t i = 0; i < kSharedDecoders + 3; ++i) gallery.hold("miniatura-" + std::to_string(i), CopyUse::list);
  while (gallery.started < static_cast<int>(kSharedDecoders)) std::this_thread::sleep_for(1ms);

  std::promise<Result<fs::path>> wall;
  schedule_copy("parede", CopyUse::wall, [] { return Result<fs::path>(fs::path("parede.jpg")); },
                [&wall](Result<fs::path> r) { wall.set_value(std::move(r)); });
  // Answered while every gallery decode is still held: it never waited for one. (A long bound, so a fault
  // fails the test instead of holding it.)
  auto answer = wall.get_future();
  const bool answered = answer.wait_for(20s) == std::future_status::ready;
  const int gallery_started = gallery.started;
  gallery.release_and_wait();
  ASSERT_TRUE(answered);
  Result<fs::path> made = answer.get();
  ASSERT_TRUE(made);
  EXPECT_EQ(*made, "parede.jpg");
  EXPECT_EQ(gallery_started, static_cast<int>(kSharedDecoders));
}

TEST(CopyScheduler, TurnsGoByUseThenByArrivalAndOnePictureAskedTwiceIsDecodedOnce) {
  // Every decoder held; one let go first, so a single thread takes the queue and the order it ran is the
  // order of the turns (two threads at once would finish in either order).
  Held first, others;
  first.hold("ocupado-0", CopyUse::list);
  for (size_t i = 1; i < kSharedDecoders; ++i) others.hold("ocupado-" + std::to_string(i), CopyUse::list);
  while (first.started + others.started < static_cast<int>(kSharedDecoders)) std::this_thread::sleep_for(1ms);
  // Queued behind the held ones, in this order.
  Log log;
  log.add("lista-1", CopyUse::list);
  log.add("lista-2", CopyUse::list);
  log.add("lista-3", CopyUse::list);
  log.add("vista", CopyUse::view);
  log.add("lista-2", CopyUse::view);  // the same copy asked again, for the large view: raised, decoded once
  log.add("lista-4", CopyUse::list);
  first.release_and_wait();
  log.wait();
  others.release_and_wait();
  EXPECT_EQ(log.ran, (std::vector<std::string>{"vista", "lista-2", "lista-1", "lista-3", "lista-4"}));
  for (auto& a : log.answers) EXPECT_TRUE(a.get());
}

TEST(CopyScheduler, AnExceptionAnswersItsRequestsAndTheDecodersGoOn) {
  std::promise<Result<fs::path>> failed;
  schedule_copy("quebrada", CopyUse::list, []() -> Result<fs::path> { throw std::runtime_error("sem memória"); },
                [&failed](Result<fs::path> r) { failed.set_value(std::move(r)); });
  Result<fs::path> r = failed.get_future().get();
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("sem memória"), std::string::npos);
  Log after;
  for (size_t i = 0; i < kSharedDecoders + 1; ++i) after.add("depois-" + std::to_string(i), CopyUse::list);
  after.wait();
  EXPECT_EQ(after.ran.size(), kSharedDecoders + 1);
}

TEST(CopyScheduler, WaitingDecodesHoldNoThread) {
  Held busy;
  for (size_t i = 0; i < kSharedDecoders; ++i) busy.hold("ocupado-" + std::to_string(i), CopyUse::list);
  while (busy.started < static_cast<int>(kSharedDecoders)) std::this_thread::sleep_for(1ms);
  const size_t before = threads_of_process();
  Log waiting;
  for (int i = 0; i < 2000; ++i) waiting.add("espera-" + std::to_string(i), CopyUse::list);
  EXPECT_LE(threads_of_process(), before);
  busy.release_and_wait();
  waiting.wait();
  EXPECT_EQ(waiting.ran.size(), 2000u);
}
