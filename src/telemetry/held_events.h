#pragma once
// Usage events on their way into the queue table. `track_event` answers at once and the events are written
// in one transaction when the database lane is quiet, so the commit never sits in front of a keystroke's
// search. Flushes and the telemetry loop write them first, and so does the program's exit.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "support/result.h"

namespace tessivo {

// Far above what the pages send (an event type is a word, a payload a few fields of JSON): anything
// larger is refused, so that a page gone wrong cannot fill the memory or the database.
inline constexpr size_t kMaxEventTypeBytes = 128;
inline constexpr size_t kMaxEventPayloadBytes = 16 * 1024;
// Held between writes: past either figure the oldest held events are dropped (and counted in the log).
inline constexpr size_t kMaxHeldEvents = 2000;
inline constexpr size_t kMaxHeldBytes = 4 * 1024 * 1024;

struct HeldEvent {
  std::shared_ptr<DbState> db;
  std::string event_type;
  std::optional<std::string> payload;
};

struct HeldEvents {
  std::mutex mutex;
  std::vector<HeldEvent> events;
  size_t bytes = 0;    // of the held types and payloads
  size_t dropped = 0;  // since the last write, for its log line
  bool write_scheduled = false;
  // Arranges a later write_held_events; called once per batch, by the first event held after a write.
  // None: the events wait for the next flush or the exit.
  std::function<void()> schedule_write;
};

// The process's own.
HeldEvents& held_events();

// Refuses, and logs, an event type or payload past its bound.
Status check_event_bounds(std::string_view event_type, const std::optional<std::string>& payload);

// Command `track_event`: answered once held. An event type or payload past its bound is refused (logged,
// with a Portuguese error); past the held bounds the oldest held events make room.
Status hold_event(HeldEvents& held, std::shared_ptr<DbState> db, std::string event_type,
                  std::optional<std::string> payload);

// For the catch block of a command or background task that survives an exception: a log line and an
// `error` event {source, message} (when a database is known); no crash report, which is for crashes.
// Answers "Erro ao executar comando {source}: {message}".
std::string report_survived_exception(std::string_view source, std::shared_ptr<DbState> db) noexcept;

// Writes every held event to its database, one transaction per database, oldest first, and keeps the
// queue table within kMaxUnsentEvents (see db/telemetry.h). A failed insert is logged and the others still
// go in; a failed commit keeps nothing held (the rows were never stored) and is the answer.
Status write_held_events(HeldEvents& held);

}  // namespace tessivo
