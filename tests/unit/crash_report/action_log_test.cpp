/*
 * Pins down the log of recent user actions that goes into crash reports, and the platform names.
 * Entries enter through log_action, which bounds their number and the size of their texts, and
 * leave through snapshot_action_log, which gives up with an empty list when the log's mutex is
 * taken. The tests also read log.entries directly, which is fine here because no other thread is
 * writing to it.
 */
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

  // With 50 entries held, the 51st pushes out only the oldest, so the front moves from step1 to
  // step2.
  ASSERT_TRUE(log_action(log, "step51", std::string(R"({"tab":"bible"})")).ok());
  ASSERT_EQ(log.entries.size(), 50u);
  EXPECT_EQ(log.entries.front().action, "step2");
  EXPECT_EQ(log.entries.back().action, "step51");
  EXPECT_EQ(log.entries.back().details, R"({"tab":"bible"})");
  EXPECT_EQ(log.entries.front().details, "");  // null details are kept as an empty text
  EXPECT_TRUE(std::regex_match(log.entries.back().timestamp,
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?\+00:00)")));
}

// A page may send texts of any length: each entry keeps a bounded start of them, cut at a character and
// marked, so fifty entries stay small.
TEST(ActionLog, EachEntryKeepsABoundedStartOfItsTexts) {
  // In the last case the text before these letters is one byte short of the bound, so the first
  // letter would straddle it. The letter is dropped whole and the mark follows the bound minus one
  // plain bytes.
  const std::string accented = "çã";  // two bytes each
  struct Case {
    const char* what;
    std::string action, details;
    std::string kept_action, kept_details;
  } cases[] = {
      {"short texts whole", "tab_changed", R"({"tab":"bible"})", "tab_changed", R"({"tab":"bible"})"},
      {"exactly at the bounds", std::string(kMaxActionBytes, 'a'), std::string(kMaxActionDetailsBytes, 'd'),
       std::string(kMaxActionBytes, 'a'), std::string(kMaxActionDetailsBytes, 'd')},
      {"eight megabytes each", std::string(8 << 20, 'a'), std::string(8 << 20, 'd'),
       std::string(kMaxActionBytes, 'a') + "…", std::string(kMaxActionDetailsBytes, 'd') + "…"},
      {"a character across the bound", std::string(kMaxActionBytes - 1, 'a') + accented,
       std::string(kMaxActionDetailsBytes - 1, 'd') + accented, std::string(kMaxActionBytes - 1, 'a') + "…",
       std::string(kMaxActionDetailsBytes - 1, 'd') + "…"},
  };
  for (const Case& c : cases) {
    ActionLogState log;
    ASSERT_TRUE(log_action(log, c.action, c.details).ok()) << c.what;
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries.back().action, c.kept_action) << c.what;
    EXPECT_EQ(log.entries.back().details, c.kept_details) << c.what;
  }
  ActionLogState log;
  const std::string huge(8 << 20, 'x');
  // Ten more than the capacity, so that eviction is exercised with huge texts too.
  for (size_t i = 0; i < kActionLogCapacity + 10; ++i) ASSERT_TRUE(log_action(log, huge, huge).ok());
  size_t held = 0;
  // Capacity is summed rather than size, since a string shortened in place could still hold its 8
  // MiB buffer. The 64 spare bytes per entry leave room for the marks and for allocation rounding.
  for (const ActionEntry& e : log.entries) held += e.action.capacity() + e.details.capacity();
  EXPECT_LE(held, kActionLogCapacity * (kMaxActionBytes + kMaxActionDetailsBytes + 64)) << "bytes held by the log";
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
    // Starts with one entry, so that finding it empty proves the thread stored the snapshot's
    // answer.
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
  // With a start position of 0, rfind can match only at the beginning, so this is a prefix test.
  EXPECT_EQ(get_platform().rfind("macos", 0), std::string::npos);
}
