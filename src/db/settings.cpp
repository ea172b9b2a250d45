/*
 * Reads and writes the settings rows and turns SQLite failures into Portuguese texts that carry
 * the library's message. The full read collects the rows into a map, and any unreadable row fails
 * it as a whole. The installation identifier is looked up first and generated only when its row is
 * missing, so later calls answer the same one.
 */
#include "db/settings.h"

#include <fmt/format.h>

#include "db/statement.h"
#include "support/uuid.h"

namespace tessivo {

Result<SettingsMap> get_all_settings(sqlite3* db) {
  auto stmt = prepare_statement(db, "SELECT key, value FROM settings");
  if (!stmt) return err(fmt::format("Erro ao preparar query de settings: {}", stmt.error()));
  SettingsMap settings;
  // `first` tells a query that failed to run from one that broke off after some rows.
  for (bool first = true;; first = false) {
    auto row = step_row(db, stmt->get());
    if (!row)
      return err(first ? fmt::format("Erro ao executar query de settings: {}", row.error())
                             : fmt::format("Erro ao ler setting: {}", row.error()));
    if (!*row) break;
    auto key = column_text(stmt->get(), 0);
    if (!key) return err(fmt::format("Erro ao ler setting: {}", key.error()));
    auto value = column_text(stmt->get(), 1);
    if (!value) return err(fmt::format("Erro ao ler setting: {}", value.error()));
    settings.insert_or_assign(std::move(*key), std::move(*value));
  }
  return settings;
}

Status set_setting(sqlite3* db, std::string_view key, std::string_view value) {
  auto done = execute(db, "INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)", key, value);
  if (!done) return err(fmt::format("Erro ao salvar setting: {}", done.error()));
  return ok_status();
}

Result<std::string> get_or_create_installation_id(sqlite3* db) {
  auto read_error = [](const std::string& text) { return err(fmt::format("Erro ao ler installation_id: {}", text)); };
  auto stmt = prepare_statement(db, "SELECT value FROM settings WHERE key = 'installation_id'");
  if (!stmt) return read_error(stmt.error());
  auto row = step_row(db, stmt->get());
  if (!row) return read_error(row.error());
  // A row whose value is not text ends in an error here, not in a new identifier.
  if (*row) {
    auto stored = column_text(stmt->get(), 0);
    if (!stored) return read_error(stored.error());
    return std::move(*stored);
  }
  // This is unique_ptr's reset: it finalizes the SELECT before the INSERT runs.
  stmt->reset();

  std::string id = new_uuid_v4();
  auto stored = execute(db, "INSERT OR REPLACE INTO settings (key, value) VALUES ('installation_id', ?1)", id);
  if (!stored) return err(fmt::format("Erro ao criar installation_id: {}", stored.error()));
  return id;
}

}  // namespace tessivo
