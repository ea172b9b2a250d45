/*
 * Follows telemetry events through their queue: they are stored unsent, fetched oldest first up to
 * a limit, marked as sent by id, and purged once they are both sent and old enough. The tests fill
 * the table through the enqueue function, or by raw SQL where age or a bad value matters. Two
 * further tests need no database and check the JSON form of an event and the numbering of SQL
 * placeholders.
 */
#include <regex>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "db/telemetry.h"
#include "unit/db/db_test_support.h"

using namespace tessivo;
using namespace tessivo::testing;

using TelemetryQueue = MigratedDatabase;

namespace {

// Keeps the order of the events, in the form that mark_events_sent takes.
std::vector<std::string> ids_of(const std::vector<TelemetryEvent>& events) {
  std::vector<std::string> ids;
  for (const auto& e : events) ids.push_back(e.event_id);
  return ids;
}

}  // namespace

TEST_F(TelemetryQueue, FetchAnswersTheOldestUnsentFirst) {
  // Time stamps carry whole seconds, so many of these rows can share one, and the fetch must still
  // return them in the order they were added. Odd events get a payload and even ones none: event 1
  // has {"n":1}, event 0 has null.
  for (int i = 0; i < 250; ++i) {
    auto done = enqueue_telemetry_event(db(), fmt::format("event.{}", i),
                                        i % 2 ? std::optional<std::string>(fmt::format(R"({{"n":{}}})", i)) : std::nullopt);
    ASSERT_TRUE(done.ok()) << done.error();
  }
  auto events = fetch_unsent_events(db(), 100);
  ASSERT_TRUE(events.ok()) << events.error();
  ASSERT_EQ(events->size(), 100u);
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  const std::regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");
  for (int i = 0; i < 100; ++i) {
    const auto& e = (*events)[i];
    EXPECT_EQ(e.event_type, fmt::format("event.{}", i));
    EXPECT_EQ(e.payload, i % 2 ? std::optional<std::string>(fmt::format(R"({{"n":{}}})", i)) : std::nullopt);
    EXPECT_TRUE(std::regex_match(e.event_id, uuid)) << e.event_id;
    EXPECT_TRUE(std::regex_match(e.created_at, stamp)) << e.created_at;
  }

  // Marking takes the marked ones out of the next fetch; unknown ids are ignored.
  std::vector<std::string> to_mark = ids_of(*events);
  to_mark.push_back("no-such-id");
  ASSERT_TRUE(mark_events_sent(db(), to_mark).ok());
  // The limit of 1000 is above what is left, so the fetch returns the whole remainder: 250 added
  // less 100 marked makes 150, from event.100 to event.249.
  auto next = fetch_unsent_events(db(), 1000);
  ASSERT_TRUE(next.ok());
  ASSERT_EQ(next->size(), 150u);
  EXPECT_EQ(next->front().event_type, "event.100");
  EXPECT_EQ(next->back().event_type, "event.249");
}

TEST_F(TelemetryQueue, MarkingAnEmptyListRunsNoStatement) {
  // Without the table a statement naming it fails, so success with an empty list shows that none
  // was run. The call with one id proves that the failure would be noticed.
  exec_sql(db(), "DROP TABLE telemetry_events");
  EXPECT_TRUE(mark_events_sent(db(), {}).ok());
  auto failed = mark_events_sent(db(), {"a"});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Erro ao marcar eventos como enviados: no such table: telemetry_events");
}

TEST_F(TelemetryQueue, PurgeDeletesOnlySentEventsOlderThanTheRetention) {
  struct Row {
    const char* id;
    const char* age;
    int sent;
    bool kept;
  } rows[] = {
      {"sent-8d", "-8 days", 1, false},     {"sent-30d", "-30 days", 1, false},
      {"sent-6d", "-6 days", 1, true},      {"sent-now", "+0 days", 1, true},
      {"unsent-30d", "-30 days", 0, true},  {"unsent-now", "+0 days", 0, true},
  };
  for (const auto& r : rows) {
    // Ages are offsets from the database's own clock, which keeps the cases valid on any day. With
    // a retention of 7 days the sent rows aged 8 and 30 days go and the one aged 6 days stays.
    exec_sql(db(), fmt::format("INSERT INTO telemetry_events (event_id, event_type, created_at, sent) "
                               "VALUES ('{}', 't', datetime('now', '{}'), {})", r.id, r.age, r.sent).c_str());
  }
  ASSERT_TRUE(purge_sent_events(db(), 7).ok());
  for (const auto& r : rows) {
    EXPECT_EQ(query_text(db(), fmt::format("SELECT count(*) FROM telemetry_events WHERE event_id = '{}'", r.id)),
              r.kept ? "1" : "0")
        << r.id;
  }
}

TEST_F(TelemetryQueue, FailuresCarryTheirStep) {
  exec_sql(db(), "INSERT INTO telemetry_events (event_id, event_type, payload) VALUES ('a', 't', NULL), ('b', 't', x'00')");
  auto events = fetch_unsent_events(db(), 10);
  ASSERT_FALSE(events.ok());
  // Row a, with a null payload, is readable; the blob in row b makes the whole fetch fail, so no
  // partial list is returned.
  EXPECT_EQ(events.error(), "Erro ao ler evento: Invalid column type Blob at index: 2, name: payload");

  exec_sql(db(), "DROP TABLE telemetry_events");
  struct Case {
    Status status;
    const char* error;
  } cases[] = {
      {enqueue_telemetry_event(db(), "t", std::nullopt),
       "Erro ao inserir evento de telemetria: no such table: telemetry_events"},
      {purge_sent_events(db(), 7), "Erro ao limpar eventos antigos: no such table: telemetry_events"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.status.ok()) << c.error;
    EXPECT_EQ(c.status.error(), c.error);
  }
  auto fetched = fetch_unsent_events(db(), 1);
  ASSERT_FALSE(fetched.ok());
  EXPECT_EQ(fetched.error(), "Erro ao preparar query de telemetria: no such table: telemetry_events");
}

TEST(TelemetryEventJson, KeysInOrderPayloadAsString) {
  const TelemetryEvent with{"id-1", "boot.start", R"({"a":1})", "2026-01-02 03:04:05"};
  const TelemetryEvent without{"id-2", "boot.completed", std::nullopt, "2026-01-02 03:04:06"};
  // The payload goes out as a JSON string, not as a nested object, so its inner quotes are
  // escaped.
  EXPECT_EQ(to_json_text(Json(with)),
            R"({"event_id":"id-1","event_type":"boot.start","payload":"{\"a\":1}","created_at":"2026-01-02 03:04:05"})");
  EXPECT_EQ(to_json_text(Json(without)),
            R"({"event_id":"id-2","event_type":"boot.completed","payload":null,"created_at":"2026-01-02 03:04:06"})");
}

TEST(SqlPlaceholders, NumberedFromStart) {
  struct Case {
    // The start value is how many parameters come before the list: with 5 in use, two more are ?6
    // and ?7.
    std::size_t count, start;
    std::vector<std::string> expected;
  } cases[] = {{3, 0, {"?1", "?2", "?3"}}, {2, 5, {"?6", "?7"}}, {0, 0, {}}};
  for (const auto& c : cases) EXPECT_EQ(sql_placeholders(c.count, c.start), c.expected);
}
