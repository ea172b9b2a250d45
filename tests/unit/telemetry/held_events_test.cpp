#include <gtest/gtest.h>

#include "telemetry/held_events.h"
#include "telemetry/telemetry.h"
#include "unit/telemetry/webhook_fixture.h"

using namespace tessivo;

namespace {

using HeldEventsTest = tessivo::testing::WebhookTest;

TEST_F(HeldEventsTest, AFlushSendsTheEventsStillHeld) {
  hold_event(held_events(), db_, "tab_changed", std::string("{\"tab\":\"bible\"}"));
  hold_event(held_events(), db_, "sync_triggered", std::nullopt);
  ASSERT_TRUE(flush_telemetry(*db_, server_.settings()).ok());
  ASSERT_EQ(server_.requests().size(), 1u);
  const auto batch = parse_json_strict(server_.requests()[0].body);
  ASSERT_TRUE(batch.ok());
  ASSERT_EQ(batch->at("events").size(), 2u);
  EXPECT_EQ(batch->at("events")[0].at("event_type"), "tab_changed");
  EXPECT_EQ(batch->at("events")[0].at("payload"), "{\"tab\":\"bible\"}");
  EXPECT_TRUE(batch->at("events")[1].at("payload").is_null());
  EXPECT_EQ(column("SELECT COUNT(*) FROM telemetry_events WHERE sent = 1"), std::vector<std::string>{"2"});
}

TEST_F(HeldEventsTest, AWriteThatFailsKeepsEveryEventForTheNextOne) {
  HeldEvents held;
  hold_event(held, db_, "first", std::nullopt);
  exec("BEGIN");  // the batch's own transaction cannot start
  EXPECT_FALSE(write_held_events(held).ok());
  hold_event(held, db_, "second", std::nullopt);
  exec("ROLLBACK");
  ASSERT_TRUE(write_held_events(held).ok());
  EXPECT_EQ(column("SELECT event_type FROM telemetry_events ORDER BY id"), (std::vector<std::string>{"first", "second"}));
  EXPECT_TRUE(held.events.empty());
}

TEST_F(HeldEventsTest, TheFirstEventHeldArrangesOneWritePerBatch) {
  HeldEvents held;
  int scheduled = 0;
  held.schedule_write = [&] { ++scheduled; };
  for (int i = 0; i < 5; ++i) hold_event(held, db_, "e", std::nullopt);
  EXPECT_EQ(scheduled, 1);
  ASSERT_TRUE(write_held_events(held).ok());
  hold_event(held, db_, "e", std::nullopt);
  EXPECT_EQ(scheduled, 2);
  EXPECT_EQ(column("SELECT COUNT(*) FROM telemetry_events"), std::vector<std::string>{"5"});
}

}  // namespace
