// The pools' own promises: deferred work, a task that throws, a thread for every waiting task.
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/json.h"
#include "support/task_pool.h"
#include "unit/support/gate.h"

using namespace tessivo;
using namespace std::chrono_literals;
using tessivo::testing::Gate;

TEST(TaskPool, QuietWorkWaitsForTheQueueUnlessItsDeadlineHasPassed) {
  struct Case {
    std::chrono::milliseconds quiet, deadline;
    std::vector<std::string> expected;
  } cases[] = {
      {0ms, 1h, {"first", "second", "quiet"}},   // the lane's own tasks go first
      {1h, 0ms, {"first", "quiet", "second"}},   // a lane that never goes quiet still runs it, between tasks
  };
  for (const auto& c : cases) {
    // A single thread makes the order in ran the order the lane chose.
    TaskPool lane(1);
    Gate gate;
    std::mutex mutex;
    std::vector<std::string> ran;
    std::promise<void> done;
    auto record = [&](const char* name) {
      std::lock_guard lock(mutex);
      ran.push_back(name);
      // The third record releases the test; a promise can be set just once, so the count is
      // compared for equality.
      if (ran.size() == 3) done.set_value();
    };
    lane.post([&] {
      gate.wait();
      record("first");
    });
    // Once the first task stands at the gate it occupies the lane's thread, so the next two posts
    // both queue behind it before either can run.
    gate.wait_for_waiting(1);
    // Posted before "second" on purpose. With 0ms and 1h it still runs last, giving way to the
    // queue; with 1h and 0ms its deadline is over when "first" ends, so it goes ahead of "second".
    lane.post_when_quiet([&] { record("quiet"); }, c.quiet, c.deadline);
    lane.post([&] { record("second"); });
    gate.open();
    ASSERT_EQ(done.get_future().wait_for(30s), std::future_status::ready);
    EXPECT_EQ(ran, c.expected) << c.quiet.count() << " " << c.deadline.count();
  }
}

// A task that throws ends only itself: its caller is told why, and the pool runs the next task.
TEST(TaskPool, ATaskThatThrowsIsAnsweredAndThePoolGoesOn) {
  TaskPool lane(1, "test");
  // Shares the "test" label with the lane, so one expected log prefix serves both pools.
  ThreadsOnDemand runtime(1h, "test");
  using Post = std::function<void(std::function<void()>, TaskFailed)>;
  struct Case {
    const char* pool;
    Post post;
    std::function<void()> task;
    // The exception's own text when it has one; a thrown 42 has none and is answered with "Unknown
    // panic".
    std::string message;
  } cases[] = {
      {"lane", [&](auto task, auto failed) { lane.post(task, failed); }, [] { throw std::runtime_error("sem disco"); },
       "sem disco"},
      {"lane", [&](auto task, auto failed) { lane.post(task, failed); }, [] { throw 42; }, "Unknown panic"},
      {"runtime", [&](auto task, auto failed) { runtime.post(task, failed); },
       [] { Json parsed = Json::parse("1e400"); }, "[json.exception.out_of_range.406] number overflow parsing '1e400'"},
      {"runtime", [&](auto task, auto failed) { runtime.post(task, failed); }, [] { throw 42; }, "Unknown panic"},
  };
  for (const auto& c : cases) {
    std::promise<std::string> told;
    std::promise<void> next;
    ::testing::internal::CaptureStderr();
    c.post(c.task, [&](const std::string& message) { told.set_value(message); });
    // On the lane this needs the same thread that just met the exception, so it runs only if that
    // thread survived. It also shows that a task may be posted with no failure callback.
    c.post([&] { next.set_value(); }, nullptr);
    auto message = told.get_future();
    // Waiting with a bound first turns a lost answer into a failure, where get alone would block
    // forever.
    ASSERT_EQ(message.wait_for(30s), std::future_status::ready) << c.pool;
    EXPECT_EQ(message.get(), c.message) << c.pool;
    ASSERT_EQ(next.get_future().wait_for(30s), std::future_status::ready) << c.pool << ": the pool went on";
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("[test] Tarefa terminou com exceção: " + c.message),
              std::string::npos)
        << c.pool;
  }
}

TEST(ThreadsOnDemand, EveryTaskStartsWhileTheOthersStillWait) {
  ThreadsOnDemand runtime;
  Gate gate;
  // Atomic because the pool's threads add to it while the test reads it.
  std::atomic<int> finished = 0;
  constexpr int kTasks = 24;  // more than the cores of any machine this runs on
  for (int i = 0; i < kTasks; ++i) runtime.post([&] {
      gate.wait();
      ++finished;
    });
  // A pool capped at 8 threads would get 8 tasks to the gate, and this would return 8 once the
  // wait's bound ran out.
  EXPECT_EQ(gate.wait_for_waiting(kTasks), kTasks);
  EXPECT_EQ(finished, 0);
  gate.open();
  while (finished < kTasks) std::this_thread::sleep_for(1ms);
  // Idle threads are reused, not multiplied.
  for (int i = 0; i < kTasks; ++i) runtime.post([&] { ++finished; });
  while (finished < 2 * kTasks) std::this_thread::sleep_for(1ms);
  // The second batch was posted after the first had finished, so 48 tasks in all must not have
  // taken more than 24 threads.
  EXPECT_LE(runtime.threads(), static_cast<size_t>(kTasks));
}
