/*
 * Buffers events in memory and later writes them to their databases in batches. hold_event checks
 * the bounds, appends under the buffer's mutex and arranges at most one pending write;
 * write_held_events takes the whole buffer out in one swap and stores it with that mutex released,
 * so new events can be held during a slow commit. Events whose transaction fails return to the
 * front of the buffer. The byte count must follow every change to the event list.
 */
#include "telemetry/held_events.h"

#include <fmt/format.h>

#include "support/exceptions.h"
#include "db/statement.h"
#include "db/telemetry.h"
#include "support/json.h"
#include "support/log.h"

namespace tessivo {

HeldEvents& held_events() {
  // Never destroyed: the exit path writes it after other statics may be gone.
  static HeldEvents* held = new HeldEvents();
  return *held;
}

namespace {

size_t held_size(const HeldEvent& event) { return event.event_type.size() + (event.payload ? event.payload->size() : 0); }

// Keeps a refused type from flooding the log or breaking its line: at most 40 bytes, with control
// characters such as newlines turned into spaces.
std::string log_name(std::string_view event_type) {
  std::string name(event_type.substr(0, 40));
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return name;
}

Status refuse(std::string_view event_type, std::string text) {
  log_err(fmt::format("[telemetry] Evento '{}' recusado: {}", log_name(event_type), text));
  return err(std::move(text));
}

}  // namespace

// The limits themselves are allowed: a type of 128 bytes passes, one of 129 is refused. A missing
// payload has no size to check.
Status check_event_bounds(std::string_view event_type, const std::optional<std::string>& payload) {
  if (event_type.size() > kMaxEventTypeBytes)
    return refuse(event_type, fmt::format("Tipo de evento muito longo: {} bytes. Máximo {} bytes.", event_type.size(),
                                          kMaxEventTypeBytes));
  if (payload && payload->size() > kMaxEventPayloadBytes)
    return refuse(event_type, fmt::format("Dados do evento muito grandes: {} bytes. Máximo {} bytes.", payload->size(),
                                          kMaxEventPayloadBytes));
  return ok_status();
}

// `db` must not be null, because write_held_events dereferences it.
Status hold_event(HeldEvents& held, std::shared_ptr<DbState> db, std::string event_type,
                  std::optional<std::string> payload) {
  if (Status fits = check_event_bounds(event_type, payload); !fits) return fits;
  std::function<void()> schedule;
  {
    std::lock_guard lock(held.mutex);
    HeldEvent event{std::move(db), std::move(event_type), std::move(payload)};
    // Measured on the stored event, as the arguments have been moved from by now.
    held.bytes += held_size(event);
    held.events.push_back(std::move(event));
    // Only a flood outrunning the writes, or writes that keep failing, comes here.
    size_t drop = 0, freed = 0;
    // Counts first and erases once, so the remaining events shift only a single time. With 2,001
    // small events, drop becomes 1. The newest event always stays, and because one was just
    // pushed, size() - 1 cannot wrap below zero.
    while (drop < held.events.size() - 1 &&
           (held.events.size() - drop > kMaxHeldEvents || held.bytes - freed > kMaxHeldBytes))
      freed += held_size(held.events[drop++]);
    if (drop > 0) {
      held.events.erase(held.events.begin(), held.events.begin() + static_cast<std::ptrdiff_t>(drop));
      held.bytes -= freed;
      held.dropped += drop;
    }
    // While a write is pending, further events simply join it. write_held_events clears the flag,
    // so the next event held after that schedules again.
    if (held.write_scheduled || !held.schedule_write) return ok_status();
    held.write_scheduled = true;
    schedule = held.schedule_write;
  }
  // Called on a copy after the mutex is released, so a callback that itself reaches
  // write_held_events does not deadlock on it.
  schedule();
  return ok_status();
}

// Must run inside a catch block, since the message comes from the exception being handled.
// Anything thrown in here, such as by a failed allocation, ends in the short fixed answer, because
// leaving a noexcept function by exception would terminate the program.
std::string report_survived_exception(std::string_view source, std::shared_ptr<DbState> db) noexcept {
  try {
    std::string message = exception_message(std::current_exception());
    if (message.size() > 4096) message.resize(4096);  // the event's payload stays within its bound
    const std::string answer = fmt::format("Erro ao executar comando {}: {}", source, message);
    log_err(fmt::format("[crash_report] {}", answer));
    if (db) {
      const Json payload = {{"source", fmt::format("native.{}", source)}, {"message", message}};
      (void)hold_event(held_events(), std::move(db), "error", to_json_text(payload));
    }
    return answer;
  } catch (...) {
    return "Erro ao executar comando";
  }
}

namespace {

// Stores events[from, to), which must all belong to `db`. Only a failed BEGIN or COMMIT is
// returned; a failed insert or trim is logged and the rest is still committed.
Status write_to(DbState& db, const std::vector<HeldEvent>& events, size_t from, size_t to) {
  std::lock_guard lock(db.mutex);
  sqlite3* conn = db.connection.get();
  // One commit for the whole batch: the disk sync is what costs, not the inserts.
  if (auto begun = execute_batch(conn, "BEGIN"); !begun) return begun;
  for (size_t i = from; i < to; ++i)
    if (auto stored = enqueue_telemetry_event(conn, events[i].event_type, events[i].payload); !stored)
      log_err(fmt::format("[telemetry] {}", stored.error()));
  auto trimmed = trim_unsent_events(conn, kMaxUnsentEvents);
  if (!trimmed) log_err(fmt::format("[telemetry] {}", trimmed.error()));
  // The rollback leaves the connection outside any transaction, so that the next BEGIN on it can
  // succeed.
  if (auto committed = execute_batch(conn, "COMMIT"); !committed) {
    (void)execute_batch(conn, "ROLLBACK");
    return committed;
  }
  if (trimmed && *trimmed > 0)
    log_err(fmt::format("[telemetry] Fila no banco cheia: {} eventos mais antigos não enviados descartados (máximo {}).",
                        *trimmed, kMaxUnsentEvents));
  return ok_status();
}

}  // namespace

Status write_held_events(HeldEvents& held) {
  std::vector<HeldEvent> events;
  size_t dropped = 0;
  {
    std::lock_guard lock(held.mutex);
    events.swap(held.events);
    held.bytes = 0;
    std::swap(dropped, held.dropped);
    // Cleared in the same locked step as the swap: an event arriving from here on is not in this
    // batch and needs a write of its own.
    held.write_scheduled = false;
  }
  if (dropped > 0)
    log_err(fmt::format("[telemetry] Fila em memória cheia: {} eventos mais antigos descartados (máximo {} eventos, {} bytes).",
                        dropped, kMaxHeldEvents, kMaxHeldBytes));
  Status result = ok_status();
  std::vector<HeldEvent> kept;
  // Runs of the same database in arrival order (in the program there is only one).
  for (size_t from = 0; from < events.size();) {
    size_t to = from + 1;
    while (to < events.size() && events[to].db == events[from].db) ++to;
    // A failed run does not stop the ones after it. If several fail, the last failure is the
    // answer.
    if (Status written = write_to(*events[from].db, events, from, to); !written) {
      log_err(fmt::format("[telemetry] Erro ao gravar eventos de telemetria: {}", written.error()));
      for (size_t i = from; i < to; ++i) kept.push_back(std::move(events[i]));
      result = written;
    }
    from = to;
  }
  if (!kept.empty()) {
    // Not stored: they stay held, ahead of any event that arrived meanwhile.
    std::lock_guard lock(held.mutex);
    // The bytes were zeroed at the swap and may since count newer events, so the kept ones are
    // added back. The held limits are not applied here; the next hold_event enforces them.
    for (const HeldEvent& event : kept) held.bytes += held_size(event);
    held.events.insert(held.events.begin(), std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
  }
  return result;
}

}  // namespace tessivo
