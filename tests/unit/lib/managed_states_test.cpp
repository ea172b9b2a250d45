#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "lib/managed_states.h"

using namespace tessivo;

namespace {
struct Db {
  int value = 0;
};
}  // namespace

TEST(ManagedStates, AStateTheRunningSetupRegistersIsWaitedFor) {
  ManagedStates states;
  EXPECT_EQ(states.get<Db>(), nullptr);  // no setup running: missing at once

  states.setup_started();
  auto waiting = std::async(std::launch::async, [&] { return states.get<Db>(); });
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  states.manage(std::make_shared<Db>(Db{7}));
  auto db = waiting.get();
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db->value, 7);

  // A state the setup never registers stops being waited for when the setup ends.
  struct Other {};
  auto other = std::async(std::launch::async, [&] { return states.get<Other>(); });
  EXPECT_EQ(other.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  states.setup_ended();
  EXPECT_EQ(other.get(), nullptr);
}
