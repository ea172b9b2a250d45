/*
 * Looks up, creates and counts collections with prepared SQLite statements. Failures come back as
 * Result errors: get_or_create_collection passes them on unchanged, while the listing puts its own
 * wording in front.
 */
#include "db/collections.h"

#include <fmt/format.h>

#include "db/statement.h"

namespace tessivo {

void to_json(Json& json, const CollectionInfo& info) {
  json = Json::object();
  json["name"] = info.name;
  json["song_count"] = info.song_count;
}

Result<std::int64_t> get_or_create_collection(sqlite3* db, std::string_view name) {
  {
    auto stmt = prepare_statement(db, "SELECT id FROM collections WHERE name = ?1");
    if (!stmt) return std::move(stmt).take_error();
    if (auto bound = bind_all(db, stmt->get(), name); !bound) return std::move(bound).take_error();
    auto row = step_row(db, stmt->get());
    if (!row) return std::move(row).take_error();
    if (*row) return column_int64(stmt->get(), 0);
  }
  auto inserted = execute(db, "INSERT INTO collections (name) VALUES (?1)", name);
  if (!inserted) return std::move(inserted).take_error();
  // This is the connection's latest insert, so no other insert may run on db between the two
  // calls.
  return static_cast<std::int64_t>(sqlite3_last_insert_rowid(db));
}

Result<std::vector<CollectionInfo>> list_collections_with_counts(sqlite3* db) {
  // LEFT JOIN keeps a collection without songs as one row whose s.id is NULL. COUNT(s.id) skips
  // NULL and gives 0, where COUNT(*) would give 1.
  auto stmt = prepare_statement(db,
                                "SELECT c.name, COUNT(s.id) as song_count "
                                "FROM collections c "
                                "LEFT JOIN songs s ON s.collection_id = c.id "
                                "GROUP BY c.id, c.name "
                                "ORDER BY c.name");
  if (!stmt) return err(fmt::format("Erro ao preparar query de coleções: {}", stmt.error()));
  std::vector<CollectionInfo> collections;
  // The flag only picks the error text: a failure on the first step is reported as the query
  // failing, a later one as a row failing. With no collections the first step ends the loop and
  // the result is an empty vector.
  for (bool first = true;; first = false) {
    auto row = step_row(db, stmt->get());
    if (!row)
      return err(first ? fmt::format("Erro ao executar query de coleções: {}", row.error())
                       : fmt::format("Erro ao ler coleção: {}", row.error()));
    if (!*row) break;
    auto name = column_text(stmt->get(), 0);
    if (!name) return err(fmt::format("Erro ao ler coleção: {}", name.error()));
    auto count = column_int64(stmt->get(), 1);
    if (!count) return err(fmt::format("Erro ao ler coleção: {}", count.error()));
    collections.push_back({std::move(*name), *count});
  }
  return collections;
}

}  // namespace tessivo
