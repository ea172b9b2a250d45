/*
 * Brings a song database from its stored schema version up to kSchemaVersion, one numbered step at
 * a time. run_migrations reads the version once, registers the title collation, then walks
 * kMigrations in ascending order and hands each pending step to apply_in_transaction. That
 * function runs the step's optional C++ preparation and then its SQL batch inside one transaction.
 * Progress is recorded only in the `schema_version` row of `meta`, so each batch ends by writing
 * its own number there. Steps that replace the `songs` table must also rebuild what hangs on it,
 * which the SQL macros provide.
 */
#include "db/migrations.h"

#include <charconv>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "db/statement.h"
#include "db/title_order.h"
#include "support/log.h"

namespace tessivo {

namespace {

// An external-content index: FTS5 keeps only the word lists and reads the text from `songs`
// through its id. Creating it therefore indexes nothing by itself; the 'rebuild' command in the
// batches fills it from the rows already there.
#define FTS_TABLE \
  "CREATE VIRTUAL TABLE songs_fts USING fts5(title, content, content=songs, content_rowid=id, " \
  "tokenize='unicode61 remove_diacritics 2');\n"

// Prefix queries of one to three characters ("s", "sa", "san") read a prefix index instead of merging the
// lists of every word that begins so.
#define FTS_TABLE_WITH_PREFIXES \
  "CREATE VIRTUAL TABLE songs_fts USING fts5(title, content, content=songs, content_rowid=id, " \
  "tokenize='unicode61 remove_diacritics 2', prefix='1 2 3');\n"

// FTS5 does not follow changes of an external content table, so these triggers do. The 'delete'
// command must be given the old title and content exactly as they were indexed, or stale words
// stay in the index; an update is thus a delete of the old values followed by an insert of the
// new. Dropping `songs` drops its triggers too, so a batch that replaces the table has to create
// them again.
#define FTS_TRIGGERS                                                                                    \
  "CREATE TRIGGER songs_ai AFTER INSERT ON songs BEGIN\n"                                               \
  "  INSERT INTO songs_fts(rowid, title, content) VALUES (new.id, new.title, new.content);\n"           \
  "END;\n"                                                                                              \
  "CREATE TRIGGER songs_ad AFTER DELETE ON songs BEGIN\n"                                               \
  "  INSERT INTO songs_fts(songs_fts, rowid, title, content) VALUES('delete', old.id, old.title, old.content);\n" \
  "END;\n"                                                                                              \
  "CREATE TRIGGER songs_au AFTER UPDATE ON songs BEGIN\n"                                               \
  "  INSERT INTO songs_fts(songs_fts, rowid, title, content) VALUES('delete', old.id, old.title, old.content);\n" \
  "  INSERT INTO songs_fts(rowid, title, content) VALUES (new.id, new.title, new.content);\n"           \
  "END;\n"

// One step of the schema. The batch in `sql` must end by setting `schema_version` to the step's
// own number: nothing else in the runner records that the step was done.
struct Migration {
  const char* announcement;
  const char* sql;
  Status (*before)(sqlite3*) = nullptr;  // runs in the same transaction, before the batch
};

// Declared ahead of its definition because the last entry of the table below takes its address.
Status rename_repeated_titles(sqlite3* db);

// These go with the old table when it is dropped, so v10 expands them after the rename. Any
// earlier, the names would still belong to the old table: IF NOT EXISTS would skip them silently
// and the drop would then leave the new table without them. The full-text search names
// idx_songs_rank_keys in an INDEXED BY clause, so that statement cannot be prepared without this
// index.
#define SONG_INDEXES                                                                                     \
  "CREATE UNIQUE INDEX IF NOT EXISTS idx_songs_api_id ON songs(api_id) WHERE api_id IS NOT NULL;\n"      \
  "CREATE INDEX IF NOT EXISTS idx_songs_collection_id ON songs(collection_id);\n"                       \
  "CREATE INDEX IF NOT EXISTS idx_songs_list_order ON songs(number IS NULL, number, title, id, collection_id);\n" \
  "CREATE INDEX IF NOT EXISTS idx_songs_collection_list_order "                                          \
  "ON songs(collection_id, number IS NULL, number, title, id);\n"                                       \
  "CREATE INDEX IF NOT EXISTS idx_songs_rank_keys ON songs(id, collection_id, number, title);\n"

// The entry at index n - 1 leads from version n - 1 to n, so order is meaning and a new step goes
// at the end, together with a higher kSchemaVersion. In v10 the id mark is the larger of the old
// sequence and the highest copied id: with a sequence of 120 and a highest id of 95, the new table
// starts from 120 and the next song gets 121. The rename then carries that sequence row over to
// the name `songs`.
const Migration kMigrations[] = {
    {"[migrations] Aplicando migração v1...",
     "CREATE TABLE IF NOT EXISTS collections (\n"
     "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
     "  name TEXT UNIQUE NOT NULL,\n"
     "  type TEXT,\n"
     "  lang TEXT\n"
     ");\n"
     "CREATE TABLE IF NOT EXISTS songs (\n"
     "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
     "  title TEXT NOT NULL,\n"
     "  content TEXT NOT NULL,\n"
     "  collection_id INTEGER NOT NULL,\n"
     "  FOREIGN KEY (collection_id) REFERENCES collections(id),\n"
     "  UNIQUE(title COLLATE NOCASE)\n"
     ");\n"
     "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);\n"
     "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT);\n"
     "INSERT OR REPLACE INTO meta (key, value) VALUES ('schema_version', '1');\n"},
    {"[migrations] Aplicando migração v2 (FTS5)...",
     FTS_TABLE FTS_TRIGGERS
     "INSERT INTO songs_fts(songs_fts) VALUES('rebuild');\n"
     "UPDATE meta SET value = '2' WHERE key = 'schema_version';\n"},
    {"[migrations] Aplicando migração v3 (sync fields)...",
     "CREATE TABLE IF NOT EXISTS songs_v3 (\n"
     "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
     "  api_id TEXT,\n"
     "  number INTEGER,\n"
     "  title TEXT NOT NULL COLLATE NOCASE,\n"
     "  content TEXT NOT NULL,\n"
     "  collection_id INTEGER NOT NULL REFERENCES collections(id),\n"
     "  theme_name TEXT DEFAULT '-',\n"
     "  override INTEGER DEFAULT 0,\n"
     "  added_at TEXT,\n"
     "  UNIQUE(title, collection_id)\n"
     ");\n"
     "CREATE UNIQUE INDEX IF NOT EXISTS idx_songs_api_id ON songs_v3(api_id) WHERE api_id IS NOT NULL;\n"
     "INSERT OR IGNORE INTO songs_v3 (id, title, content, collection_id)\n"
     "  SELECT id, title, content, collection_id FROM songs;\n"
     "DROP TRIGGER IF EXISTS songs_ai;\n"
     "DROP TRIGGER IF EXISTS songs_ad;\n"
     "DROP TRIGGER IF EXISTS songs_au;\n"
     "DROP TABLE IF EXISTS songs_fts;\n"
     "DROP TABLE songs;\n"
     "ALTER TABLE songs_v3 RENAME TO songs;\n"
     FTS_TABLE FTS_TRIGGERS
     "INSERT INTO songs_fts(songs_fts) VALUES('rebuild');\n"
     "UPDATE meta SET value = '3' WHERE key = 'schema_version';\n"},
    {"[migrations] Aplicando migração v4 (audio_url)...",
     "ALTER TABLE songs ADD COLUMN audio_url TEXT;\n"
     "UPDATE meta SET value = '4' WHERE key = 'schema_version';\n"},
    {"[migrations] Aplicando migração v5 (telemetry)...",
     "CREATE TABLE IF NOT EXISTS telemetry_events (\n"
     "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
     "  event_id TEXT UNIQUE NOT NULL,\n"
     "  event_type TEXT NOT NULL,\n"
     "  payload TEXT,\n"
     "  created_at TEXT DEFAULT CURRENT_TIMESTAMP,\n"
     "  sent INTEGER DEFAULT 0\n"
     ");\n"
     "CREATE INDEX idx_telemetry_unsent ON telemetry_events(sent) WHERE sent = 0;\n"
     "UPDATE meta SET value = '5' WHERE key = 'schema_version';\n"},
    {"[migrations] Aplicando migração v6 (reset api_ids)...",
     "UPDATE songs SET api_id = NULL WHERE api_id IS NOT NULL;\n"
     "UPDATE meta SET value = '6' WHERE key = 'schema_version';\n"},
    {"[migrations] Aplicando migração v7 (subtitle)...",
     "ALTER TABLE songs ADD COLUMN subtitle TEXT;\n"
     "UPDATE meta SET value = '7' WHERE key = 'schema_version';\n"},
    {"[migrations] Aplicando migração v8 (indexes)...",
     "CREATE INDEX IF NOT EXISTS idx_songs_collection_id ON songs(collection_id);\n"
     "CREATE INDEX IF NOT EXISTS idx_telemetry_sent_created ON telemetry_events(sent, created_at);\n"
     "UPDATE meta SET value = '8' WHERE key = 'schema_version';\n"},
    // The search's own indexes: the list order (with the id that breaks its ties and the collection for the join)
    // in the whole library and in one collection; the keys the full-text rank reads for each match, by id, so
    // that it need not touch the rows with their lyrics; and the FTS index again with prefix indexes.
    {"[migrations] Aplicando migração v9 (search indexes)...",
     "DROP TRIGGER IF EXISTS songs_ai;\n"
     "DROP TRIGGER IF EXISTS songs_ad;\n"
     "DROP TRIGGER IF EXISTS songs_au;\n"
     "DROP TABLE IF EXISTS songs_fts;\n"
     FTS_TABLE_WITH_PREFIXES FTS_TRIGGERS
     "INSERT INTO songs_fts(songs_fts) VALUES('rebuild');\n"
     "CREATE INDEX IF NOT EXISTS idx_songs_list_order ON songs(number IS NULL, number, title, id, collection_id);\n"
     "CREATE INDEX IF NOT EXISTS idx_songs_collection_list_order "
     "ON songs(collection_id, number IS NULL, number, title, id);\n"
     "CREATE INDEX IF NOT EXISTS idx_songs_rank_keys ON songs(id, collection_id, number, title);\n"
     "UPDATE meta SET value = '9' WHERE key = 'schema_version';\n"},
    // Titles ordered and told apart as Portuguese readers do (pt_title) instead of by ASCII case only: the
    // table again with that collation, the same rows and ids, and the id high-water mark kept so that ids of
    // deleted songs are never given again. The full-text index reads the rows by id and stays as it is.
    {"[migrations] Aplicando migração v10 (title order)...",
     "CREATE TABLE songs_v10 (\n"
     "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
     "  api_id TEXT,\n"
     "  number INTEGER,\n"
     "  title TEXT NOT NULL COLLATE pt_title,\n"
     "  content TEXT NOT NULL,\n"
     "  collection_id INTEGER NOT NULL REFERENCES collections(id),\n"
     "  theme_name TEXT DEFAULT '-',\n"
     "  override INTEGER DEFAULT 0,\n"
     "  added_at TEXT,\n"
     "  audio_url TEXT,\n"
     "  subtitle TEXT,\n"
     "  UNIQUE(title, collection_id)\n"
     ");\n"
     "INSERT INTO songs_v10 (id, api_id, number, title, content, collection_id, theme_name, override, added_at, "
     "audio_url, subtitle)\n"
     "  SELECT id, api_id, number, title, content, collection_id, theme_name, override, added_at, audio_url, "
     "subtitle FROM songs ORDER BY id;\n"
     "DELETE FROM sqlite_sequence WHERE name = 'songs_v10';\n"
     "INSERT INTO sqlite_sequence (name, seq) SELECT 'songs_v10', m FROM (SELECT max(v) AS m FROM ("
     "SELECT seq AS v FROM sqlite_sequence WHERE name = 'songs' UNION ALL SELECT max(id) FROM songs_v10)) "
     "WHERE m IS NOT NULL;\n"
     "DROP TRIGGER IF EXISTS songs_ai;\n"
     "DROP TRIGGER IF EXISTS songs_ad;\n"
     "DROP TRIGGER IF EXISTS songs_au;\n"
     "DROP TABLE songs;\n"
     "ALTER TABLE songs_v10 RENAME TO songs;\n"
     FTS_TRIGGERS SONG_INDEXES
     "UPDATE meta SET value = '10' WHERE key = 'schema_version';\n",
     rename_repeated_titles},
};
// run_migrations indexes the table up to kSchemaVersion - 1; a table shorter than the constant
// would be read past its end, and a longer one would hold steps that never run.
static_assert(std::size(kMigrations) == kSchemaVersion);

// Decimal 32-bit integer with an optional sign and nothing else.
std::int32_t parse_version(const std::string& text) {
  const char* first = text.data();
  const char* last = first + text.size();
  // std::from_chars accepts a minus sign but not a plus, so a leading plus is skipped by hand.
  const bool plus = first != last && *first == '+';
  if (plus) ++first;
  // Empty text and a lone "+" end here. The second test keeps "+-5" from being read as -5 once its
  // plus is gone.
  if (first == last || (plus && (*first == '+' || *first == '-'))) return 0;
  std::int32_t value = 0;
  const auto [end, ec] = std::from_chars(first, last, value);
  // The whole text must be consumed and fit: "10" gives 10, while "10a" stops at the letter and
  // "3000000000" overflows 32 bits, so both give 0.
  if (ec != std::errc{} || end != last) return 0;
  return value;
}

// Titles that were distinct under ASCII case only and are one title now ("Água" and "ÁGUA" in one
// collection): every song is kept, the later ones under the title with " (2)", " (3)"... after it. Renamed
// on the old table, whose update trigger keeps the full-text index in step.
Status rename_repeated_titles(sqlite3* db) {
  struct Song {
    std::int64_t id;
    std::int64_t collection_id;
    std::string title;
  };
  // All rows are copied out first and the statement's scope ends before the first UPDATE, so no
  // read is open over the table while its titles change.
  std::vector<Song> songs;
  {
    // Ordering by id decides who keeps the title: the lowest id in a collection does. The typeof
    // filter ensures that column_text, dereferenced below, is asked only for text values.
    auto stmt = prepare_statement(db, "SELECT id, collection_id, title FROM songs WHERE typeof(title) = 'text' "
                                      "ORDER BY id");
    if (!stmt) return std::move(stmt).take_error();
    for (;;) {
      auto row = step_row(db, stmt->get());
      if (!row) return std::move(row).take_error();
      if (!*row) break;
      songs.push_back({sqlite3_column_int64(stmt->get(), 0), sqlite3_column_int64(stmt->get(), 1),
                       *column_text(stmt->get(), 2)});
    }
  }
  // Two titles count as the same in the set when compare_titles puts neither before the other.
  struct TitleLess {
    bool operator()(const std::string& a, const std::string& b) const { return compare_titles(a, b) < 0; }
  };
  // Keyed by collection because the unique key is (title, collection_id): the same title in two
  // collections is no repeat.
  std::map<std::int64_t, std::set<std::string, TitleLess>> taken;
  // Points into `songs`, which must not grow or be reordered from here on.
  std::vector<const Song*> repeated;
  // Every existing title is entered before any new one is made up, so a made-up title cannot take
  // one that a later song already holds.
  for (const Song& song : songs) {
    if (!taken[song.collection_id].insert(song.title).second) repeated.push_back(&song);
  }
  for (const Song* song : repeated) {
    auto& titles = taken[song->collection_id];
    std::string renamed;
    // A successful insert both proves the candidate free and reserves it for the songs that
    // follow. With "Água", "ÁGUA" and "Água (2)" in one collection, the second song finds " (2)"
    // taken and becomes "ÁGUA (3)". The empty test only lets the first pass build a candidate
    // before anything is inserted.
    for (int n = 2; renamed.empty() || !titles.insert(renamed).second; ++n) {
      renamed = fmt::format("{} ({})", song->title, n);
    }
    // Returning on failure is enough to undo the renames already made, since the caller rolls the
    // transaction back.
    if (auto done = execute(db, "UPDATE songs SET title = ?1 WHERE id = ?2", renamed, song->id); !done) {
      return std::move(done).take_error();
    }
    log_out(fmt::format("[migrations] Louvor {}: título repetido na coleção, renomeado de '{}' para '{}'", song->id,
                        song->title, renamed));
  }
  return ok_status();
}

// The batch and its version bump together: a failure leaves the previous version and nothing else.
Status apply_in_transaction(sqlite3* db, const Migration& migration) {
  // SQLite refuses a BEGIN inside an open transaction, so the connection must have none. When it
  // fails there is nothing of this step to roll back.
  if (auto begun = execute_batch(db, "BEGIN"); !begun) return begun;
  // The preparation has to come before the batch: v10 copies the rows into a table whose unique
  // key would reject repeated titles, and its batch drops the triggers that the renames depend on.
  Status applied = migration.before ? migration.before(db) : ok_status();
  if (applied) applied = execute_batch(db, migration.sql);
  // A COMMIT can fail too and leave the transaction open, so its result goes through the same
  // rollback test.
  if (applied) applied = execute_batch(db, "COMMIT");
  // After some errors, such as a full disk, SQLite may already have rolled back by itself;
  // autocommit is then on again and a ROLLBACK would only fail. Its result is dropped so that the
  // caller gets the first error.
  if (!applied && !sqlite3_get_autocommit(db)) (void)execute_batch(db, "ROLLBACK");
  return applied;
}

}  // namespace

Result<std::int32_t> read_schema_version(sqlite3* db) {
  auto read_error = [&](std::string text) { return err(fmt::format("Erro ao ler versão do schema: {}", text)); };

  // Selecting from a missing table fails at prepare like any other error. Asking sqlite_master
  // first keeps a new database, which is version 0, apart from one that cannot be read.
  auto has_meta = prepare_statement(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'meta'");
  if (!has_meta) return read_error(has_meta.error());
  auto found = step_row(db, has_meta->get());
  if (!found) return read_error(found.error());
  if (!*found) return 0;

  auto stmt = prepare_statement(db, "SELECT value FROM meta WHERE key = 'schema_version'");
  if (!stmt) return read_error(stmt.error());
  auto row = step_row(db, stmt->get());
  if (!row) return read_error(row.error());
  // The column may be looked at only when a row came back, and its text dereferenced only when it
  // is text, hence the order of the tests.
  if (!*row || sqlite3_column_type(stmt->get(), 0) != SQLITE_TEXT) return 0;
  return parse_version(*column_text(stmt->get(), 0));
}

Status run_migrations(sqlite3* db) {
  auto version = read_schema_version(db);
  if (!version) return std::move(version).take_error();
  log_out(fmt::format("[migrations] Versão atual do schema: {}", *version));
  // Done even when no step is pending: a collation belongs to the connection, not the file, and
  // both the `songs` table and the search queries name pt_title.
  if (auto registered = register_title_collation(db); !registered) return registered;

  // The version is not read again between steps. A stored 8 runs v9 and v10; a stored number at or
  // above kSchemaVersion runs nothing and succeeds.
  for (int n = 1; n <= kSchemaVersion; ++n) {
    if (*version >= n) continue;
    const Migration& migration = kMigrations[n - 1];
    log_out(migration.announcement);
    // The first failure ends the run, but earlier steps are already committed: if v9 succeeds and
    // v10 fails, the file stays at 9 and the next run tries v10 alone.
    if (auto applied = apply_in_transaction(db, migration); !applied)
      return err(fmt::format("Erro ao aplicar migração v{}: {}", n, applied.error()));
    log_out(fmt::format("[migrations] Migração v{} aplicada com sucesso.", n));
  }
  return ok_status();
}

}  // namespace tessivo
