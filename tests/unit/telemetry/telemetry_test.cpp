/*
 * Follows events from the table to the webhook. track_event stores a row, send_pending_events
 * posts one batch and marks it sent if the server accepts it, flush_telemetry sends what remains,
 * and telemetry_loop repeats sending and purges old sent rows. The fixture's local server records
 * requests and can refuse them or run code in the middle of one.
 */
#include <gtest/gtest.h>

#include "telemetry/telemetry.h"
#include "unit/telemetry/webhook_fixture.h"

using namespace tessivo;
using namespace std::chrono_literals;

namespace {

class Telemetry : public tessivo::testing::WebhookTest {
 protected:
  // Each payload is the event's index, so a batch's content and order can be compared with
  // numbers().
  void queue(int count) {
    for (int i = 0; i < count; ++i) ASSERT_TRUE(track_event(*db_, "tab_changed", std::to_string(i)).ok());
  }
  // The payloads of one posted batch, in order.
  static std::vector<std::string> payloads(const std::string& body) {
    std::vector<std::string> out;
    const auto batch = parse_json_strict(body);
    EXPECT_TRUE(batch.ok()) << body;
    // A body that does not parse fails the expectation and yields an empty list, rather than
    // reading members of a missing value.
    if (batch.ok())
      for (const auto& event : batch->at("events")) out.push_back(event.at("payload").get<std::string>());
    return out;
  }
  // The range excludes its end: numbers(100, 150) gives "100" to "149".
  static std::vector<std::string> numbers(int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i < to; ++i) out.push_back(std::to_string(i));
    return out;
  }
};

}  // namespace

TEST_F(Telemetry, AHundredAndFiftyEventsGoOutAsTheLowestHundredThenFifty) {
  queue(150);
  ASSERT_TRUE(send_pending_events(*db_, server_.settings()).ok());
  EXPECT_EQ(column("SELECT COUNT(*) FROM telemetry_events WHERE sent = 1"), std::vector<std::string>{"100"});
  // Ids start at 1 in the new table, so 100 sent rows with a highest id of 100 can only be the
  // first hundred.
  EXPECT_EQ(column("SELECT MAX(id) FROM telemetry_events WHERE sent = 1"), std::vector<std::string>{"100"});
  ASSERT_TRUE(flush_telemetry(*db_, server_.settings()).ok());
  ASSERT_TRUE(flush_telemetry(*db_, server_.settings()).ok());  // nothing left: no request

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/webhook/telemetry");
  EXPECT_EQ(payloads(requests[0].body), numbers(0, 100));
  EXPECT_EQ(payloads(requests[1].body), numbers(100, 150));
  EXPECT_EQ(column("SELECT COUNT(*) FROM telemetry_events WHERE sent = 0"), std::vector<std::string>{"0"});
}

TEST_F(Telemetry, TheBatchBodyByteForByte) {
  exec("INSERT INTO settings (key, value) VALUES ('installation_id', 'inst-1')");
  ASSERT_TRUE(track_event(*db_, "search_performed", std::string(R"({"query":"Santo \"é\"","results":3})")).ok());
  ASSERT_TRUE(track_event(*db_, "sync_triggered", std::nullopt).ok());
  // Event ids and times are generated when the event is tracked, so they are read back to build
  // the expected body.
  const auto ids = column("SELECT event_id FROM telemetry_events ORDER BY id");
  const auto times = column("SELECT created_at FROM telemetry_events ORDER BY id");
  EXPECT_EQ(column("SELECT payload FROM telemetry_events WHERE event_type = 'sync_triggered'"),
            std::vector<std::string>{"NULL"});

  ASSERT_TRUE(send_pending_events(*db_, server_.settings()).ok());
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].content_type, "application/json");
  // The stored payload is already JSON text, and placing it in a string escapes it again: a quote
  // stored as \" is sent as \\\".
  EXPECT_EQ(requests[0].body,
            R"({"installation_id":"inst-1","app_version":"0.3.2","build_timestamp":null,"events":[{"event_id":")" +
                ids[0] + R"(","event_type":"search_performed","payload":"{\"query\":\"Santo \\\"é\\\"\",\"results\":3}",)"
                R"("created_at":")" + times[0] + R"("},{"event_id":")" + ids[1] +
                R"(","event_type":"sync_triggered","payload":null,"created_at":")" + times[1] + R"("}]})");
}

// A failed delivery still returns success, and the rows stay unsent for a later try. The third
// flush goes to an address where the fixture's server does not listen, so only two requests are
// recorded.
TEST_F(Telemetry, RefusedOrUnreachableLeavesTheBatchQueuedWithoutError) {
  queue(3);
  server_.status = 500;
  ASSERT_TRUE(flush_telemetry(*db_, server_.settings()).ok());
  server_.status = 404;
  ASSERT_TRUE(flush_telemetry(*db_, server_.settings()).ok());
  ASSERT_TRUE(flush_telemetry(*db_, WebhookSettings{"http://127.0.0.1:1", std::nullopt}).ok());
  EXPECT_EQ(column("SELECT COUNT(*) FROM telemetry_events WHERE sent = 0"), std::vector<std::string>{"3"});
  EXPECT_EQ(server_.requests().size(), 2u);
}

// Only the rows read into the batch may be marked. Marking everything unsent after the reply would
// lose "late", which was never in the body.
TEST_F(Telemetry, AnEventQueuedDuringTheRequestWaitsForTheNextSend) {
  queue(2);
  // Queuing from inside the request also shows the database lock is free while it is in flight.
  server_.on_request = [this] { ASSERT_TRUE(track_event(*db_, "late", std::nullopt).ok()); };
  ASSERT_TRUE(send_pending_events(*db_, server_.settings()).ok());
  EXPECT_EQ(column("SELECT event_type FROM telemetry_events WHERE sent = 0"), std::vector<std::string>{"late"});
}

TEST_F(Telemetry, TheLoopSendsFirstThenPurgesOnlyOldSentRowsEachCycle) {
  // Two rows lie beyond the purge's age limit and one within it, so the sent flag and the age are
  // each tested alone.
  exec("INSERT INTO telemetry_events (event_id, event_type, sent, created_at) VALUES "
       "('old-sent', 'a', 1, datetime('now', '-8 days')), ('old-unsent', 'b', 0, datetime('now', '-8 days')), "
       "('new-sent', 'c', 1, datetime('now', '-6 days'))");
  server_.status = 500;  // nothing gets marked, so the purge alone changes the table

  auto rows = [this] { return column("SELECT event_id FROM telemetry_events ORDER BY id"); };
  auto wait_for_requests = [this](size_t n) {
    while (server_.requests().size() < n) std::this_thread::sleep_for(5ms);
  };
  {  // the first send is not followed by a purge
    // The two durations are the wait before the first send and the wait between sends. Leaving the
    // block requests a stop and joins, so the loop must wake from its one-hour wait for the test
    // to go on.
    std::jthread loop([this](std::stop_token stop) { telemetry_loop(db_, server_.settings(), {0ms, 1h}, stop); });
    wait_for_requests(1);
    // Gives a purge wrongly tied to the first send time to show.
    std::this_thread::sleep_for(50ms);
  }
  {
    std::lock_guard lock(db_->mutex);
    EXPECT_EQ(rows().size(), 3u);
  }
  {  // every later send is
    std::jthread loop([this](std::stop_token stop) { telemetry_loop(db_, server_.settings(), {0ms, 1ms}, stop); });
    for (;;) {
      std::this_thread::sleep_for(5ms);
      // The loop uses the same connection, so the rows are read under its mutex. The break
      // releases the lock before the thread is joined; holding it through the join could leave the
      // loop waiting for it forever.
      std::lock_guard lock(db_->mutex);
      if (rows().size() == 2u) break;
    }
  }
  // The eight-day-old unsent row and the six-day-old sent row both survive.
  EXPECT_EQ(rows(), (std::vector<std::string>{"old-unsent", "new-sent"}));
}
