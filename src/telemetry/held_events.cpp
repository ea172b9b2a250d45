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

void hold_event(HeldEvents& held, std::shared_ptr<DbState> db, std::string event_type,
                std::optional<std::string> payload) {
  std::function<void()> schedule;
  {
    std::lock_guard lock(held.mutex);
    held.events.push_back({std::move(db), std::move(event_type), std::move(payload)});
    if (held.write_scheduled || !held.schedule_write) return;
    held.write_scheduled = true;
    schedule = held.schedule_write;
  }
  schedule();
}

std::string report_survived_exception(std::string_view source, std::shared_ptr<DbState> db) noexcept {
  try {
    const std::string message = exception_message(std::current_exception());
    const std::string answer = fmt::format("Erro ao executar comando {}: {}", source, message);
    log_err(fmt::format("[dispatcher] {}", answer));
    if (db) {
      const Json payload = {{"source", fmt::format("native.{}", source)}, {"message", message}};
      hold_event(held_events(), std::move(db), "error", to_json_text(payload));
    }
    return answer;
  } catch (...) {
    return "Erro ao executar comando";
  }
}

namespace {

Status write_to(DbState& db, const std::vector<HeldEvent>& events, size_t from, size_t to) {
  std::lock_guard lock(db.mutex);
  sqlite3* conn = db.connection.get();
  // One commit for the whole batch: the disk sync is what costs, not the inserts.
  if (auto begun = execute_batch(conn, "BEGIN"); !begun) return begun;
  for (size_t i = from; i < to; ++i)
    if (auto stored = enqueue_telemetry_event(conn, events[i].event_type, events[i].payload); !stored)
      log_err(fmt::format("[telemetry] {}", stored.error()));
  if (auto committed = execute_batch(conn, "COMMIT"); !committed) {
    (void)execute_batch(conn, "ROLLBACK");
    return committed;
  }
  return ok_status();
}

}  // namespace

Status write_held_events(HeldEvents& held) {
  std::vector<HeldEvent> events;
  {
    std::lock_guard lock(held.mutex);
    events.swap(held.events);
    held.write_scheduled = false;
  }
  Status result = ok_status();
  std::vector<HeldEvent> kept;
  // Runs of the same database in arrival order (in the program there is only one).
  for (size_t from = 0; from < events.size();) {
    size_t to = from + 1;
    while (to < events.size() && events[to].db == events[from].db) ++to;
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
    held.events.insert(held.events.begin(), std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
  }
  return result;
}

}  // namespace tessivo
