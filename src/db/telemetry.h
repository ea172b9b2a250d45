#pragma once
// The queue of usage events waiting for the telemetry webhook.
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"
#include "support/result.h"

namespace tessivo {

struct TelemetryEvent {
  std::string event_id;
  std::string event_type;
  std::optional<std::string> payload;  // as queued; sent as a JSON string, not parsed
  std::string created_at;              // SQLite's UTC "YYYY-MM-DD HH:MM:SS"
};

// {event_id, event_type, payload (string or null), created_at}.
void to_json(Json& json, const TelemetryEvent& event);

Status enqueue_telemetry_event(sqlite3* db, std::string_view event_type, const std::optional<std::string>& payload);

// The oldest `limit` unsent events, oldest first.
Result<std::vector<TelemetryEvent>> fetch_unsent_events(sqlite3* db, std::uint32_t limit);

// An empty list runs no statement. Ids that match no row are ignored.
Status mark_events_sent(sqlite3* db, const std::vector<std::string>& event_ids);

// Unsent events kept, at most: with payloads of at most 16 KiB, some 80 MB of database. Far more than a
// service's events; past it the oldest go.
inline constexpr std::uint32_t kMaxUnsentEvents = 5000;

// Deletes the oldest unsent events past the newest `keep`; answers how many went.
Result<std::int64_t> trim_unsent_events(sqlite3* db, std::uint32_t keep);

// Deletes sent events created more than `days` days ago; unsent ones stay however old.
Status purge_sent_events(sqlite3* db, std::uint32_t days);

// "?{start+1}", "?{start+2}", … one per item.
std::vector<std::string> sql_placeholders(std::size_t count, std::size_t start);

}  // namespace tessivo
