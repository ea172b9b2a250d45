/*
 * Keeps a queue of usage events in a table: events are inserted, fetched oldest first, marked as
 * sent by their event_id, and purged once old. Fetching changes nothing, so the same events come
 * back until mark_events_sent is called for them. Purging touches only sent rows and trimming only
 * unsent ones.
 */
#include "db/telemetry.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "db/statement.h"
#include "support/uuid.h"

namespace tessivo {

namespace {

// Expects event_id, event_type, payload and created_at in columns 0 to 3, as fetch_unsent_events
// selects them. Only the payload may be NULL.
Result<TelemetryEvent> read_event(sqlite3_stmt* stmt) {
  auto event_id = column_text(stmt, 0);
  if (!event_id) return std::move(event_id).take_error();
  auto event_type = column_text(stmt, 1);
  if (!event_type) return std::move(event_type).take_error();
  auto payload = column_optional_text(stmt, 2);
  if (!payload) return std::move(payload).take_error();
  auto created_at = column_text(stmt, 3);
  if (!created_at) return std::move(created_at).take_error();
  return TelemetryEvent{std::move(*event_id), std::move(*event_type), std::move(*payload), std::move(*created_at)};
}

}  // namespace

void to_json(Json& json, const TelemetryEvent& event) {
  json = Json::object();
  json["event_id"] = event.event_id;
  json["event_type"] = event.event_type;
  json["payload"] = or_null(event.payload);
  json["created_at"] = event.created_at;
}

// Each call makes a fresh event_id, so queuing the same event twice stores two rows. An absent
// payload is bound as NULL, and the columns not named here take the table's defaults.
Status enqueue_telemetry_event(sqlite3* db, std::string_view event_type, const std::optional<std::string>& payload) {
  auto done = execute(db, "INSERT INTO telemetry_events (event_id, event_type, payload) VALUES (?1, ?2, ?3)",
                      new_uuid_v4(), event_type, payload);
  if (!done) return err(fmt::format("Erro ao inserir evento de telemetria: {}", done.error()));
  return ok_status();
}

Result<std::vector<TelemetryEvent>> fetch_unsent_events(sqlite3* db, std::uint32_t limit) {
  auto stmt = prepare_statement(
      db, "SELECT event_id, event_type, payload, created_at FROM telemetry_events WHERE sent = 0 ORDER BY id ASC LIMIT ?1");
  if (!stmt) return err(fmt::format("Erro ao preparar query de telemetria: {}", stmt.error()));
  // Widening to 64 bits keeps even the largest limit positive; SQLite would take a negative LIMIT
  // as no limit.
  if (auto bound = bind_all(db, stmt->get(), static_cast<std::int64_t>(limit)); !bound)
    return err(fmt::format("Erro ao buscar eventos de telemetria: {}", bound.error()));

  std::vector<TelemetryEvent> events;
  for (bool first = true;; first = false) {
    auto row = step_row(db, stmt->get());
    if (!row)
      return err(first ? fmt::format("Erro ao buscar eventos de telemetria: {}", row.error())
                             : fmt::format("Erro ao ler evento: {}", row.error()));
    if (!*row) break;
    auto event = read_event(stmt->get());
    // One unreadable event fails the whole fetch, and the events gathered so far are dropped.
    if (!event) return err(fmt::format("Erro ao ler evento: {}", event.error()));
    events.push_back(std::move(*event));
  }
  return events;
}

Status mark_events_sent(sqlite3* db, const std::vector<std::string>& event_ids) {
  if (event_ids.empty()) return ok_status();
  // Three ids give IN (?1,?2,?3): only placeholders enter the SQL text and the ids are bound
  // below. A list longer than SQLite's parameter limit fails at the prepare, with no event marked.
  const std::string sql = fmt::format("UPDATE telemetry_events SET sent = 1 WHERE event_id IN ({})",
                                      fmt::join(sql_placeholders(event_ids.size(), 0), ","));
  auto failure = [](const std::string& text) { return err(fmt::format("Erro ao marcar eventos como enviados: {}", text)); };
  auto stmt = prepare_statement(db, sql);
  if (!stmt) return failure(stmt.error());
  for (std::size_t i = 0; i < event_ids.size(); ++i) {
    // The list's size is known only at run time, so the ids are bound one by one instead of
    // through bind_all; parameter 1 takes item 0.
    if (bind_value(stmt->get(), static_cast<int>(i + 1), event_ids[i]) != SQLITE_OK)
      return failure(db_error_text(db));
  }
  if (auto done = run_statement(db, stmt->get()); !done) return failure(done.error());
  return ok_status();
}

// With `days` 30 the modifier is "-30 days". The dates are compared as text, which follows time
// order because both sides are written as "YYYY-MM-DD HH:MM:SS".
Status purge_sent_events(sqlite3* db, std::uint32_t days) {
  auto done = execute(db, "DELETE FROM telemetry_events WHERE sent = 1 AND created_at < datetime('now', ?1)",
                      fmt::format("-{} days", days));
  if (!done) return err(fmt::format("Erro ao limpar eventos antigos: {}", done.error()));
  return ok_status();
}

// `start` is the number of parameters already taken: count 3 and start 2 give ?3, ?4 and ?5.
std::vector<std::string> sql_placeholders(std::size_t count, std::size_t start) {
  std::vector<std::string> texts;
  texts.reserve(count);
  for (std::size_t i = 0; i < count; ++i) texts.push_back(fmt::format("?{}", start + 1 + i));
  return texts;
}

// With unsent ids 5, 6, 7, 9 and `keep` 2, the subquery skips 9 and 7 and answers 6, so 5 and 6
// go. When no more than `keep` are unsent it answers NULL, the comparison holds for no row and
// nothing is deleted.
Result<std::int64_t> trim_unsent_events(sqlite3* db, std::uint32_t keep) {
  // The partial index on unsent rows walks them newest first; the row past the newest `keep` bounds the rest.
  auto done = execute(db,
                      "DELETE FROM telemetry_events WHERE sent = 0 AND id <= (SELECT id FROM telemetry_events "
                      "WHERE sent = 0 ORDER BY id DESC LIMIT 1 OFFSET ?1)",
                      static_cast<int64_t>(keep));
  if (!done) return err(fmt::format("Erro ao descartar eventos antigos: {}", done.error()));
  return *done;
}

}  // namespace tessivo
