#pragma once
// Usage events: queued in the database as they happen, posted in batches by a background task.
#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "db/connection.h"
#include "support/result.h"
#include "telemetry/webhook.h"

namespace tessivo {

inline constexpr std::uint32_t kTelemetryBatchSize = 100;
inline constexpr std::uint32_t kTelemetryRetentionDays = 7;

struct TelemetrySchedule {
  std::chrono::milliseconds first_delay{std::chrono::seconds(5)};
  std::chrono::milliseconds interval{std::chrono::seconds(300)};
};

// Command `track_event`: one row in the queue, nothing sent.
Status track_event(DbState& db, std::string event_type, std::optional<std::string> payload);

// Posts the oldest unsent events (at most 100) and marks them sent on a 2xx answer. An unreachable or
// refusing webhook is no error: the rows stay queued for the next send. Errors are the database's.
Status send_pending_events(DbState& db, const WebhookSettings& settings);

// Command `flush_telemetry` (asynchronous): one send now.
Status flush_telemetry(DbState& db, const WebhookSettings& settings);

// The background task: a send after `first_delay`, then forever a pause, a send and a purge of sent
// rows older than 7 days. Ends only when `stop` is requested (the program never asks).
void telemetry_loop(std::shared_ptr<DbState> db, WebhookSettings settings, TelemetrySchedule schedule,
                    std::stop_token stop);

// Starts telemetry_loop on a thread of its own with the standard schedule and returns at once.
void start_telemetry_task(std::shared_ptr<DbState> db, WebhookSettings settings);

}  // namespace tessivo
