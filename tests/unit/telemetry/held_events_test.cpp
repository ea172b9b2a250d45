/*
 * Exercises the in-memory queue in front of the telemetry table. hold_event checks an event's size
 * and appends it, write_held_events moves the batch into the table in one transaction, and
 * flush_telemetry sends what is held as well as what is stored. Both the memory queue and the
 * table are bounded and give up their oldest unsent events first. Most tests use a queue of their
 * own, so nothing held leaks from one to another.
 */
#include <gtest/gtest.h>

#include "db/telemetry.h"
#include "telemetry/held_events.h"
#include "telemetry/telemetry.h"
#include "unit/telemetry/webhook_fixture.h"

using namespace tessivo;

namespace {

using HeldEventsTest = tessivo::testing::WebhookTest;

// The shared held_events() queue is needed here because flush_telemetry takes no queue argument.
// The events were never written explicitly, yet they are posted and their rows end up marked as
// sent.
TEST_F(HeldEventsTest, AFlushSendsTheEventsStillHeld) {
  ASSERT_TRUE(hold_event(held_events(), db_, "tab_changed", std::string("{\"tab\":\"bible\"}")).ok());
  ASSERT_TRUE(hold_event(held_events(), db_, "sync_triggered", std::nullopt).ok());
  ASSERT_TRUE(flush_telemetry(*db_, server_.settings()).ok());
  ASSERT_EQ(server_.requests().size(), 1u);
  const auto batch = parse_json_strict(server_.requests()[0].body);
  ASSERT_TRUE(batch.ok());
  ASSERT_EQ(batch->at("events").size(), 2u);
  EXPECT_EQ(batch->at("events")[0].at("event_type"), "tab_changed");
  // The payload travels as a string containing JSON, not as a nested object; an event without one
  // sends null.
  EXPECT_EQ(batch->at("events")[0].at("payload"), "{\"tab\":\"bible\"}");
  EXPECT_TRUE(batch->at("events")[1].at("payload").is_null());
  EXPECT_EQ(column("SELECT COUNT(*) FROM telemetry_events WHERE sent = 1"), std::vector<std::string>{"2"});
}

TEST_F(HeldEventsTest, AWriteThatFailsKeepsEveryEventForTheNextOne) {
  HeldEvents held;
  ASSERT_TRUE(hold_event(held, db_, "first", std::nullopt).ok());
  // SQLite does not nest BEGIN, so an open transaction makes the write fail without damaging the
  // table. The events must stay queued in order, which the ids show once "first" and "second" are
  // written together.
  exec("BEGIN");  // the batch's own transaction cannot start
  EXPECT_FALSE(write_held_events(held).ok());
  ASSERT_TRUE(hold_event(held, db_, "second", std::nullopt).ok());
  exec("ROLLBACK");
  ASSERT_TRUE(write_held_events(held).ok());
  EXPECT_EQ(column("SELECT event_type FROM telemetry_events ORDER BY id"), (std::vector<std::string>{"first", "second"}));
  EXPECT_TRUE(held.events.empty());
}

TEST_F(HeldEventsTest, TheFirstEventHeldArrangesOneWritePerBatch) {
  HeldEvents held;
  int scheduled = 0;
  // The callback fires when an event enters an empty queue, not for those that follow. Writing
  // empties the queue, so the sixth event schedules again; it is still held at the end, hence five
  // rows.
  held.schedule_write = [&] { ++scheduled; };
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(hold_event(held, db_, "e", std::nullopt).ok());
  EXPECT_EQ(scheduled, 1);
  ASSERT_TRUE(write_held_events(held).ok());
  ASSERT_TRUE(hold_event(held, db_, "e", std::nullopt).ok());
  EXPECT_EQ(scheduled, 2);
  EXPECT_EQ(column("SELECT COUNT(*) FROM telemetry_events"), std::vector<std::string>{"5"});
}

}  // namespace

namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Both bounds are inclusive: 16384 payload bytes and 128 type bytes are held, one more is refused.
// Only those two accepted events reach the table.
TEST_F(HeldEventsTest, AnEventPastItsBoundIsRefusedAndLogged) {
  HeldEvents held;
  struct Case {
    std::string type;
    std::optional<std::string> payload;
    std::string refusal;  // empty: held
  } cases[] = {
      {"search_performed", std::string(100 * 1024, 'x'), "Dados do evento muito grandes: 102400 bytes. Máximo 16384 bytes."},
      {"search_performed", std::string(kMaxEventPayloadBytes + 1, 'x'), "Dados do evento muito grandes: 16385 bytes. Máximo 16384 bytes."},
      {"search_performed", std::string(kMaxEventPayloadBytes, 'x'), ""},
      {std::string(129, 't'), std::nullopt, "Tipo de evento muito longo: 129 bytes. Máximo 128 bytes."},
      {std::string(128, 't'), std::nullopt, ""},
  };
  for (const Case& c : cases) {
    CaptureStderr();
    Status s = hold_event(held, db_, c.type, c.payload);
    const std::string logged = GetCapturedStderr();
    if (c.refusal.empty()) {
      EXPECT_TRUE(s.ok()) << s.error();
      EXPECT_EQ(logged, "");
      continue;
    }
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), c.refusal);
    // The log shortens the type to 40 bytes, so an oversized type cannot fill the line, while the
    // returned error carries the refusal alone.
    EXPECT_EQ(logged, "[telemetry] Evento '" + c.type.substr(0, 40) + "' recusado: " + c.refusal + "\n");
  }
  ASSERT_TRUE(write_held_events(held).ok());
  EXPECT_EQ(column("SELECT COUNT(*) FROM telemetry_events"), std::vector<std::string>{"2"});
}

// Held faster than written (or with writes failing): the newest stay, by count and by bytes.
TEST_F(HeldEventsTest, PastTheHeldBoundsTheOldestGoAndTheWriteSaysHowMany) {
  struct Case {
    size_t events;
    size_t payload;
    size_t kept;
  } cases[] = {
      {kMaxHeldEvents + 500, 10, kMaxHeldEvents},
      {300, kMaxEventPayloadBytes - 64, kMaxHeldBytes / kMaxEventPayloadBytes},
  };
  for (const Case& c : cases) {
    HeldEvents held;
    for (size_t i = 0; i < c.events; ++i)
      ASSERT_TRUE(hold_event(held, db_, "e" + std::to_string(i), std::string(c.payload, 'p')).ok());
    // Capturing starts after the events are held, so the line checked comes from the write, which
    // reports all drops in one total.
    CaptureStderr();
    ASSERT_TRUE(write_held_events(held).ok());
    const std::string logged = GetCapturedStderr();
    const std::string kept = std::to_string(c.kept);
    EXPECT_EQ(column("SELECT COUNT(*) FROM telemetry_events"), std::vector<std::string>{kept});
    // Names run from e0. With 2500 events and 2000 kept, e499 is the last dropped and e500 the
    // first kept; with 300 and 256 they are e43 and e44.
    const std::string last_dropped = "'e" + std::to_string(c.events - c.kept - 1) + "'";
    const std::string first_kept = "'e" + std::to_string(c.events - c.kept) + "'";
    // One row for the two names together and one for the first kept alone prove that the other is
    // gone.
    EXPECT_EQ(column("SELECT COUNT(*) FROM telemetry_events WHERE event_type IN (" + last_dropped + ", " + first_kept + ")"),
              std::vector<std::string>{"1"});
    EXPECT_EQ(column("SELECT COUNT(*) FROM telemetry_events WHERE event_type = " + first_kept), std::vector<std::string>{"1"});
    EXPECT_EQ(logged, "[telemetry] Fila em memória cheia: " + std::to_string(c.events - c.kept) +
                          " eventos mais antigos descartados (máximo 2000 eventos, 4194304 bytes).\n");
    // The next case counts the whole table, so it must start empty.
    exec("DELETE FROM telemetry_events");
  }
}

// The table keeps the newest unsent events within its bound; sent ones wait for their purge as before.
TEST_F(HeldEventsTest, TheQueueTableKeepsTheNewestUnsentEvents) {
  // The table is filled to its bound directly, bypassing the queue. Ten new events make 5010
  // unsent rows, so old-1 to old-10 go and old-11 is the oldest left; the sent row neither counts
  // towards the bound nor is removed.
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kMaxUnsentEvents) +
       ") INSERT INTO telemetry_events (event_id, event_type, sent) SELECT 'old-' || i, 'old', 0 FROM n");
  exec("INSERT INTO telemetry_events (event_id, event_type, sent) VALUES ('sent-1', 'sent', 1)");
  HeldEvents held;
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(hold_event(held, db_, "new", std::nullopt).ok());
  CaptureStderr();
  ASSERT_TRUE(write_held_events(held).ok());
  EXPECT_EQ(GetCapturedStderr(),
            "[telemetry] Fila no banco cheia: 10 eventos mais antigos não enviados descartados (máximo 5000).\n");
  EXPECT_EQ(column("SELECT COUNT(*) FROM telemetry_events WHERE sent = 0"), std::vector<std::string>{"5000"});
  EXPECT_EQ(column("SELECT event_id FROM telemetry_events WHERE event_id IN ('old-10', 'old-11', 'sent-1') ORDER BY id"),
            (std::vector<std::string>{"old-11", "sent-1"}));
  EXPECT_EQ(column("SELECT COUNT(*) FROM telemetry_events WHERE event_type = 'new'"), std::vector<std::string>{"10"});
}

}  // namespace
