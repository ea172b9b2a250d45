#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "crash_report/action_log.h"
#include "crash_report/platform.h"

using namespace tessivo;

TEST(ActionLog, KeepsTheLatestFiftyDroppingOneAtATime) {
  ActionLogState log;
  for (int i = 1; i <= 50; ++i) ASSERT_TRUE(log_action(log, "step" + std::to_string(i), std::nullopt).ok());
  EXPECT_EQ(log.entries.size(), 50u);
  EXPECT_EQ(log.entries.front().action, "step1");

  ASSERT_TRUE(log_action(log, "step51", std::string(R"({"tab":"bible"})")).ok());
  ASSERT_EQ(log.entries.size(), 50u);
  EXPECT_EQ(log.entries.front().action, "step2");
  EXPECT_EQ(log.entries.back().action, "step51");
  EXPECT_EQ(log.entries.back().details, R"({"tab":"bible"})");
  EXPECT_EQ(log.entries.front().details, "");  // null details are kept as an empty text
  EXPECT_TRUE(std::regex_match(log.entries.back().timestamp,
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?\+00:00)")));
}

TEST(ActionLog, SnapshotNeverWaitsForTheLock) {
  ActionLogState log;
  ASSERT_TRUE(log_action(log, "a", std::nullopt).ok());
  EXPECT_EQ(snapshot_action_log(&log).size(), 1u);
  EXPECT_TRUE(snapshot_action_log(nullptr).empty());

  {  // held by this very thread, as when the failure happens inside log_action
    std::lock_guard held(log.mutex);
    EXPECT_TRUE(snapshot_action_log(&log).empty());
  }
  {  // held by another thread
    std::lock_guard held(log.mutex);
    std::vector<ActionEntry> seen{ActionEntry{}};
    std::thread([&] { seen = snapshot_action_log(&log); }).join();
    EXPECT_TRUE(seen.empty());
  }
  EXPECT_EQ(snapshot_action_log(&log).size(), 1u);  // the lock is free again and the queue untouched
  EXPECT_EQ(log.entries.size(), 1u);
}

TEST(Platform, NamesThisMachine) {
  EXPECT_EQ(get_platform(), "linux-x86_64");
  EXPECT_EQ(os_info_text(), "linux x86_64");
  EXPECT_EQ(get_platform().rfind("macos", 0), std::string::npos);
}
