/*
 * Covers the JSON form of a crash report in both directions. A filled sample is written out and
 * compared as text, then read back and compared as JSON, and a table of handmade texts shows which
 * departures parse_crash_data accepts. Reading is strict about required keys, types and
 * duplicates, but tolerant of unknown keys.
 */
#include <gtest/gtest.h>

#include "crash_report/crash_data.h"

using namespace tessivo;

namespace {
CrashData sample() {
  return CrashData{"id-1", "boom", "boom at a.cpp:1:2", {ActionEntry{"tab_changed", R"({"tab":"songs"})", "t0"}},
                   "linux x86_64", "t1", "0.3.2", std::string(kNativePanicPhase)};
}
}  // namespace

TEST(CrashData, WritesEveryKeyInOrderWithNulls) {
  CrashData report = sample();
  // Unset optional fields are written as null instead of being left out, so the set of keys stays
  // the same.
  report.app_version.reset();
  report.phase.reset();
  report.action_log.clear();
  EXPECT_EQ(to_json_text(Json(report)),
            R"({"report_id":"id-1","error_message":"boom","error_details":"boom at a.cpp:1:2","action_log":[],)"
            R"("os_info":"linux x86_64","timestamp":"t1","app_version":null,"phase":null})");
}

TEST(CrashData, ReadsBackWhatItWrites) {
  const auto read = parse_crash_data(to_json_pretty(Json(sample())));
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(Json(*read), Json(sample()));
}

TEST(CrashData, StrictReading) {
  // Left without its closing brace so that each case can append further keys before ending the
  // object, or leave it truncated.
  const std::string full =
      R"({"report_id":"r","error_message":"m","error_details":"d","action_log":[{"action":"a","details":"","timestamp":"t"}],"os_info":"o","timestamp":"t")";
  // The optional keys may be absent or null, yet a wrong type such as "phase":3 refuses the whole
  // report. Duplicate and missing keys are refused inside action_log entries as well, and an array
  // of values does not stand in for the object.
  struct Case {
    std::string text;
    bool readable;
  } cases[] = {
      {full + "}", true},
      {full + R"(,"app_version":null,"phase":"bootstrap","extra":[1,2]})", true},
      {full + R"(,"report_id":"again"})", false},  // a key twice
      {full, false},                                // truncated
      {"", false},
      {full + "} x", false},  // text after the object
      {full + "}\n  ", true},
      {R"({"error_message":"m","error_details":"d","action_log":[],"os_info":"o","timestamp":"t"})", false},
      {full + R"(,"phase":3})", false},
      {R"({"report_id":"r","error_message":"m","error_details":"d","action_log":[{"action":"a","timestamp":"t"}],"os_info":"o","timestamp":"t"})",
       false},
      {R"({"report_id":"r","error_message":"m","error_details":"d","action_log":[{"action":"a","action":"b","details":"","timestamp":"t"}],"os_info":"o","timestamp":"t"})",
       false},
      {R"(["r","m","d",[],"o","t",null,null])", false},
  };
  for (const auto& c : cases) {
    const auto read = parse_crash_data(c.text);
    EXPECT_EQ(read.ok(), c.readable) << c.text << " -> " << (read.ok() ? "" : read.error());
  }
  // Several required keys are missing here; the error names report_id, the first in written order.
  const auto missing = parse_crash_data(R"({"error_message":"m"})");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "missing field `report_id`");
}
