#include "telemetry/telemetry.h"

#include <condition_variable>
#include <system_error>
#include <mutex>
#include <thread>

#include "support/app_version.h"
#include "support/thread_start.h"
#include "db/settings.h"
#include "db/telemetry.h"
#include "telemetry/held_events.h"

namespace tessivo {

namespace {

// False when stop was requested during the wait. (Not condition_variable_any's stop_token wait, which
// hangs in this standard library.)
bool pause(std::chrono::milliseconds how_long, const std::stop_token& stop) {
  std::mutex mutex;
  std::condition_variable wake;
  bool stopped = false;
  std::stop_callback on_stop(stop, [&] {
    std::lock_guard lock(mutex);
    stopped = true;
    wake.notify_all();
  });
  std::unique_lock lock(mutex);
  wake.wait_for(lock, how_long, [&] { return stopped; });
  return !stopped;
}

}  // namespace

Status track_event(DbState& db, std::string event_type, std::optional<std::string> payload) {
  if (Status fits = check_event_bounds(event_type, payload); !fits) return fits;
  std::lock_guard lock(db.mutex);
  return enqueue_telemetry_event(db.connection.get(), event_type, payload);
}

Status send_pending_events(DbState& db, const WebhookSettings& settings) {
  std::vector<TelemetryEvent> events;
  std::string installation_id;
  {
    std::lock_guard lock(db.mutex);
    auto fetched = fetch_unsent_events(db.connection.get(), kTelemetryBatchSize);
    if (!fetched) return std::move(fetched).take_error();
    if (fetched->empty()) return ok_status();
    auto id = get_or_create_installation_id(db.connection.get());
    if (!id) return std::move(id).take_error();
    events = std::move(*fetched);
    installation_id = std::move(*id);
  }

  std::vector<std::string> event_ids;
  Json body = webhook_envelope(installation_id, kAppVersion, settings.build_timestamp);
  body["events"] = Json::array();
  for (const auto& event : events) {
    event_ids.push_back(event.event_id);
    body["events"].push_back(event);
  }
  auto status = post_webhook(telemetry_client(), settings, kTelemetryPath, body);
  if (!status || !is_success_status(*status)) return ok_status();  // stays queued for the next send

  std::lock_guard lock(db.mutex);
  return mark_events_sent(db.connection.get(), event_ids);
}

Status flush_telemetry(DbState& db, const WebhookSettings& settings) {
  // Events still on their way into the table go with this send.
  (void)write_held_events(held_events());
  return send_pending_events(db, settings);
}

void telemetry_loop(std::shared_ptr<DbState> db, WebhookSettings settings, TelemetrySchedule schedule,
                    std::stop_token stop) {
  try {
    if (!pause(schedule.first_delay, stop)) return;
    (void)write_held_events(held_events());
    (void)send_pending_events(*db, settings);
    while (pause(schedule.interval, stop)) {
      (void)write_held_events(held_events());
      (void)send_pending_events(*db, settings);
      std::lock_guard lock(db->mutex);
      (void)purge_sent_events(db->connection.get(), kTelemetryRetentionDays);
    }
  } catch (...) {
    // Telemetry must never take the program down: report the failure and end only this task.
    (void)report_survived_exception("telemetry_loop", db);
  }
}

void start_telemetry_task(std::shared_ptr<DbState> db, WebhookSettings settings) {
  try {
    start_thread("telemetry", [db = std::move(db), settings = std::move(settings)]() mutable {
      telemetry_loop(std::move(db), std::move(settings), TelemetrySchedule{}, std::stop_token());
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the events stay queued and go out with the page's flushes.
  }
}

}  // namespace tessivo
