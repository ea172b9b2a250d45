/*
 * Drives the schema migrations against real SQLite files and checks what they print, the version
 * they store, the schema they leave and the songs they carry over. A test sets up a temporary data
 * home, opens a database there, puts it into some starting state (empty, version 2, 8 or 9,
 * current, or not a database at all) and then runs the migrations. The starting states are written
 * out as literal SQL rather than reached by the migration code, apart from version 8, which is the
 * newest schema partly undone. Output is compared byte for byte, so a changed log line fails here
 * as surely as a changed table.
 */
#include <gtest/gtest.h>

#include "db/connection.h"
#include "db/migrations.h"
#include "unit/db/db_test_support.h"

using namespace tessivo;
using namespace tessivo::testing;

namespace {

// Two lines per migration, an opening line and a success line, in version order.
// migration_lines_after counts on that pairing, so a migration that logs an extra line on an
// ordinary run would break the slicing as well as the comparison.
const char* const kAllMigrationLines =
    "[migrations] Aplicando migração v1...\n"
    "[migrations] Migração v1 aplicada com sucesso.\n"
    "[migrations] Aplicando migração v2 (FTS5)...\n"
    "[migrations] Migração v2 aplicada com sucesso.\n"
    "[migrations] Aplicando migração v3 (sync fields)...\n"
    "[migrations] Migração v3 aplicada com sucesso.\n"
    "[migrations] Aplicando migração v4 (audio_url)...\n"
    "[migrations] Migração v4 aplicada com sucesso.\n"
    "[migrations] Aplicando migração v5 (telemetry)...\n"
    "[migrations] Migração v5 aplicada com sucesso.\n"
    "[migrations] Aplicando migração v6 (reset api_ids)...\n"
    "[migrations] Migração v6 aplicada com sucesso.\n"
    "[migrations] Aplicando migração v7 (subtitle)...\n"
    "[migrations] Migração v7 aplicada com sucesso.\n"
    "[migrations] Aplicando migração v8 (indexes)...\n"
    "[migrations] Migração v8 aplicada com sucesso.\n"
    "[migrations] Aplicando migração v9 (search indexes)...\n"
    "[migrations] Migração v9 aplicada com sucesso.\n"
    "[migrations] Aplicando migração v10 (title order)...\n"
    "[migrations] Migração v10 aplicada com sucesso.\n";

// The lines from migration `from` + 1 on.
std::string migration_lines_after(int from) {
  std::string all = kAllMigrationLines;
  std::size_t pos = 0;
  // Each round moves pos just past one newline, and a migration owns two lines: from = 2 skips
  // four lines and lands on the start of the v3 pair. from = 10 skips all twenty and gives an
  // empty string. A larger value would wrap, because npos + 1 is 0 and the search would start
  // again at the first line.
  for (int i = 0; i < from * 2; ++i) pos = all.find('\n', pos) + 1;
  return all.substr(pos);
}

// What one run of the migrations returned and wrote, kept together so that a test can check the
// status first and the text afterwards.
struct Captured {
  Status status;
  std::string out;
  std::string err;
};

// Runs the migrations with both output streams captured. The captures are closed before returning,
// so the assertions of the calling test print normally, and a failed run still hands back whatever
// it wrote before it stopped.
Captured migrate(sqlite3* db) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // Nothing between the start and the end of the capture may return early: googletest allows one
  // active capture per stream, and one left open would abort the next test that starts its own.
  Status status = run_migrations(db);
  std::string out = ::testing::internal::GetCapturedStdout();
  std::string err = ::testing::internal::GetCapturedStderr();
  return {std::move(status), std::move(out), std::move(err)};
}

// A database as version 2 of the program left it: library-wide unique titles, the first FTS index.
void make_version_2(sqlite3* db) {
  // Needs a database without these tables, since the CREATE statements have no IF NOT EXISTS. The
  // triggers exist before the songs go in, so they fill songs_fts. 'Santo' is inserted as 11,
  // deleted and inserted again as 20, which leaves a gap in the ids and a deleted entry in the
  // index; a migration that renumbers songs or revives old index rows shows up in the tests that
  // use this.
  exec_sql(db, R"(
    CREATE TABLE collections (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT UNIQUE NOT NULL, type TEXT, lang TEXT);
    CREATE TABLE songs (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, content TEXT NOT NULL,
      collection_id INTEGER NOT NULL, FOREIGN KEY (collection_id) REFERENCES collections(id), UNIQUE(title COLLATE NOCASE));
    CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
    CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT);
    INSERT INTO meta VALUES ('schema_version', '2');
    CREATE VIRTUAL TABLE songs_fts USING fts5(title, content, content=songs, content_rowid=id,
      tokenize='unicode61 remove_diacritics 2');
    CREATE TRIGGER songs_ai AFTER INSERT ON songs BEGIN
      INSERT INTO songs_fts(rowid, title, content) VALUES (new.id, new.title, new.content); END;
    CREATE TRIGGER songs_ad AFTER DELETE ON songs BEGIN
      INSERT INTO songs_fts(songs_fts, rowid, title, content) VALUES('delete', old.id, old.title, old.content); END;
    CREATE TRIGGER songs_au AFTER UPDATE ON songs BEGIN
      INSERT INTO songs_fts(songs_fts, rowid, title, content) VALUES('delete', old.id, old.title, old.content);
      INSERT INTO songs_fts(rowid, title, content) VALUES (new.id, new.title, new.content); END;
    INSERT INTO collections (id, name) VALUES (3, 'Harpa'), (7, 'Avulsos');
    INSERT INTO songs (id, title, content, collection_id) VALUES
      (4, 'Castelo Forte', 'Castelo forte é nosso Deus', 3),
      (11, 'Santo', 'Santo, santo, santo', 7),
      (12, 'Água Viva', 'Fonte de água viva', 7);
    DELETE FROM songs WHERE id = 11;
    INSERT INTO songs (id, title, content, collection_id) VALUES (20, 'Santo', 'Santo, santo, santo', 7);
  )");
}

// Joins the column names in table order, so the comparison pins the order as well as the names. A
// table that does not exist yields no rows, group_concat gives NULL, and query_text returns the
// word NULL, which then shows in the failure message.
std::string column_list(sqlite3* db, const char* table) {
  return query_text(db, std::string("SELECT group_concat(name, ',') FROM pragma_table_info('") + table + "')");
}

}  // namespace

// What the first start prints about the database on an empty data folder, and nothing on stderr.
TEST(FirstStart, DatabaseLinesOnEmptyDataFolder) {
  // Only the home itself exists at this point. The data folder is deliberately not created here,
  // unlike in the tests below, so ensure_database_file has to cope with its absence.
  TempDataHome home;
  const fs::path seed = home.root() / "resources" / "zorvane.db";
  // SQLite takes a file of zero length as a valid empty database, which is why the copied seed can
  // be opened and reads as version 0.
  write_file(seed, "");  // the build's seed: an empty file

  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // The order is that of a start: the file has to be in place before it is opened, or opening
  // would work on something other than the copied seed.
  Status ensured = ensure_database_file(seed);
  auto conn = open_database();
  // A failed open is turned into a failed status, so the later check on migrated covers both steps
  // and conn is not dereferenced without a connection.
  Status migrated = conn ? run_migrations(conn->get()) : Status(err(conn.error()));
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string errs = ::testing::internal::GetCapturedStderr();

  // Checked after the captures have ended; a failure message printed earlier would land in the
  // captured text.
  ASSERT_TRUE(ensured.ok()) << ensured.error();
  ASSERT_TRUE(migrated.ok()) << migrated.error();
  // The copy line comes first, then the version found, then all ten migrations. The path is that
  // of the temporary home, so it has to be built at run time.
  EXPECT_EQ(out, "[db] Banco seed copiado para " + home.db_file().string() + "\n" +
                     "[migrations] Versão atual do schema: 0\n" + kAllMigrationLines);
  EXPECT_EQ(errs, "");
  EXPECT_EQ(query_text(conn->get(), "SELECT value FROM meta WHERE key = 'schema_version'"), "10");
}

// Pins the end state of the whole chain: columns in order, named indexes and triggers, and the
// foreign key from songs to collections.
TEST(RunMigrations, FinalSchema) {
  TempDataHome home;
  fs::create_directories(home.data_dir());
  Connection conn = open_migrated_database();
  sqlite3* db = conn.get();
  // The order matters to anything that reads or inserts by position, so a migration that rebuilds
  // the table must keep it.
  EXPECT_EQ(column_list(db, "songs"),
            "id,api_id,number,title,content,collection_id,theme_name,override,added_at,audio_url,subtitle");
  EXPECT_EQ(column_list(db, "telemetry_events"), "id,event_id,event_type,payload,created_at,sent");
  EXPECT_EQ(column_list(db, "collections"), "id,name,type,lang");
  EXPECT_EQ(column_list(db, "settings"), "key,value");
  EXPECT_EQ(column_list(db, "meta"), "key,value");
  // The sqlite_ names are left out because SQLite makes those itself for UNIQUE and PRIMARY KEY
  // constraints. The inner ORDER BY fixes the order that group_concat sees, so the expected list
  // is alphabetical and a new index has to be added at its sorted place.
  EXPECT_EQ(query_text(db, "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master "
                           "WHERE type IN ('index', 'trigger') AND name NOT LIKE 'sqlite_%' ORDER BY name)"),
            "idx_songs_api_id,idx_songs_collection_id,idx_songs_collection_list_order,idx_songs_list_order,"
            "idx_songs_rank_keys,"
            "idx_telemetry_sent_created,idx_telemetry_unsent,"
            "songs_ad,songs_ai,songs_au");
  // The rename carried the foreign key with it.
  EXPECT_EQ(query_text(db, "SELECT \"table\" FROM pragma_foreign_key_list('songs')"), "collections");
}

// Titles are unique within one collection, ignoring case for accented letters too, while a
// different accent makes a different title. The foreign key and the unique api_id are checked on
// the same data.
TEST(RunMigrations, TitleUniquenessPerCollectionIgnoringCase) {
  TempDataHome home;
  fs::create_directories(home.data_dir());
  Connection conn = open_migrated_database();
  sqlite3* db = conn.get();
  // The setup is itself part of the check: 'SANTO' goes into collection 2 beside 'Santo' in
  // collection 1, and 'Sânto' sits beside 'Santo' in the same collection. Either being refused
  // would fail exec_sql.
  exec_sql(db, "INSERT INTO collections (id, name) VALUES (1, 'A'), (2, 'B');"
               "INSERT INTO songs (title, content, collection_id) VALUES ('Santo', '', 1), ('SANTO', '', 2),"
               "  ('Sânto', '', 1);");
  // The cases share one database and run in order. 'SÂNTO' collides with 'Sânto', which needs case
  // folding beyond ASCII, whereas 'SÃNTO' carries another accent and is stored. The last case
  // fails on its second row, and SQLite then undoes the whole statement, so 'y' is not kept
  // either.
  struct Case {
    const char* sql;
    int expected_code;
  } cases[] = {
      {"INSERT INTO songs (title, content, collection_id) VALUES ('SANTO', '', 1)", SQLITE_CONSTRAINT_UNIQUE},
      {"INSERT INTO songs (title, content, collection_id) VALUES ('SÂNTO', '', 1)", SQLITE_CONSTRAINT_UNIQUE},
      {"INSERT INTO songs (title, content, collection_id) VALUES ('SÃNTO', '', 1)", SQLITE_OK},
      {"INSERT INTO songs (title, content, collection_id) VALUES ('x', '', 99)", SQLITE_CONSTRAINT_FOREIGNKEY},
      {"INSERT INTO songs (api_id, title, content, collection_id) VALUES ('k', 'y', '', 1), ('k', 'z', '', 1)",
       SQLITE_CONSTRAINT_UNIQUE},
  };
  for (const auto& c : cases) {
    const int rc = sqlite3_exec(db, c.sql, nullptr, nullptr, nullptr);
    // sqlite3_exec may report just the general SQLITE_CONSTRAINT, so the extended code is read to
    // tell a unique violation from a foreign key one. It is read only after a failure, because
    // after a success it has no defined meaning here.
    EXPECT_EQ(rc == SQLITE_OK ? SQLITE_OK : sqlite3_extended_errcode(db), c.expected_code) << c.sql;
  }
}

// Runs migrations 3 to 10 over real rows, and checks that ids, texts and collections survive, that
// the new columns get their defaults, and that the full-text index answers for the songs that
// exist.
TEST(RunMigrations, FromVersion2KeepsSongs) {
  TempDataHome home;
  fs::create_directories(home.data_dir());
  auto conn = open_database();
  ASSERT_TRUE(conn.ok());
  sqlite3* db = conn->get();
  // open_database applies no migration here, so the old schema can be built in an empty file.
  make_version_2(db);

  auto run = migrate(db);
  ASSERT_TRUE(run.status.ok()) << run.status.error();
  EXPECT_EQ(run.out, "[migrations] Versão atual do schema: 2\n" + migration_lines_after(2));

  // In SQL, joining text with NULL gives NULL and group_concat skips it, so a song with a NULL
  // theme_name or override would vanish from the list instead of passing. The coalesce yields
  // 'nulls' only when all five optional columns are NULL; one filled by mistake would show its
  // value.
  EXPECT_EQ(query_text(db, "SELECT group_concat(row, ' | ') FROM (SELECT s.id || ',' || s.title || ',' || "
                           "s.content || ',' || c.name || ',' || s.theme_name || ',' || s.override || ',' || "
                           "coalesce(s.api_id, s.number, s.added_at, s.audio_url, s.subtitle, 'nulls') AS row "
                           "FROM songs s JOIN collections c ON c.id = s.collection_id ORDER BY s.id)"),
            "4,Castelo Forte,Castelo forte é nosso Deus,Harpa,-,0,nulls | "
            "12,Água Viva,Fonte de água viva,Avulsos,-,0,nulls | "
            "20,Santo,Santo, santo, santo,Avulsos,-,0,nulls");
  // 'agua' finds 'Água Viva' because the tokenizer removes diacritics. 'title:santo' must give 20
  // alone: an answer with 11 would mean that the deleted song is still indexed. 'deus' occurs in
  // the content only, so both columns are covered.
  struct Case {
    const char* match;
    const char* ids;
  } cases[] = {{"castelo", "4"}, {"agua", "12"}, {"title:santo", "20"}, {"deus", "4"}, {"viva", "12"}};
  for (const auto& c : cases) {
    EXPECT_EQ(query_text(db, std::string("SELECT group_concat(rowid) FROM songs_fts WHERE songs_fts MATCH '") +
                                 c.match + "'"),
              c.ids)
        << c.match;
  }
  EXPECT_EQ(query_text(db, "SELECT value FROM meta WHERE key = 'schema_version'"), "10");
}

// A database the previous version left (version 8): its songs are indexed again, with prefixes.
TEST(RunMigrations, FromVersion8RebuildsTheFullTextIndex) {
  TempDataHome home;
  fs::create_directories(home.data_dir());
  Connection conn = open_migrated_database();
  sqlite3* db = conn.get();
  // Turns the newest schema back into what migration 9 expects to find: the three list and rank
  // indexes go, and songs_fts is made again without the prefix option. The insert trigger is
  // created before the songs are added, so the old index holds them. The version is written last,
  // and it is what makes the next run begin at migration 9.
  exec_sql(db,
           "DROP INDEX idx_songs_list_order; DROP INDEX idx_songs_collection_list_order; DROP INDEX idx_songs_rank_keys;"
           "DROP TRIGGER songs_ai; DROP TRIGGER songs_ad; DROP TRIGGER songs_au; DROP TABLE songs_fts;"
           "CREATE VIRTUAL TABLE songs_fts USING fts5(title, content, content=songs, content_rowid=id, "
           "tokenize='unicode61 remove_diacritics 2');"
           "CREATE TRIGGER songs_ai AFTER INSERT ON songs BEGIN INSERT INTO songs_fts(rowid, title, content) "
           "VALUES (new.id, new.title, new.content); END;"
           "INSERT INTO collections (id, name) VALUES (1, 'Harpa');"
           "INSERT INTO songs (id, title, content, collection_id, number) VALUES "
           "(3, 'Santo', 'Santo, santo, santo', 1, 7), (9, 'Água Viva', 'Fonte de salvação', 1, NULL);"
           "UPDATE meta SET value = '8' WHERE key = 'schema_version';");

  auto run = migrate(db);
  ASSERT_TRUE(run.status.ok()) << run.status.error();
  EXPECT_EQ(run.out, "[migrations] Versão atual do schema: 8\n" + migration_lines_after(8));
  // FTS5 answers prefix queries without a prefix index as well, just more slowly. The matches
  // below would pass either way, so the stored CREATE statement is the one place where the option
  // can be checked.
  EXPECT_NE(query_text(db, "SELECT sql FROM sqlite_master WHERE name = 'songs_fts'").find("prefix='1 2 3'"),
            std::string::npos);
  // Song 9 matches "s"* and "sa"* through 'salvação' in its content, and drops out when the query
  // is limited to the title. "agu"* finds 'Água' with its accent removed.
  struct Case {
    const char* match;
    const char* ids;
  } cases[] = {{"\"s\"*", "3,9"}, {"\"sa\"*", "3,9"}, {"\"agu\"*", "9"}, {"title: \"s\"*", "3"}};
  for (const auto& c : cases) {
    EXPECT_EQ(query_text(db, std::string("SELECT group_concat(rowid) FROM songs_fts WHERE songs_fts MATCH '") +
                                 c.match + "'"),
              c.ids)
        << c.match;
  }
  // The triggers are back: a new song is found at once.
  exec_sql(db, "INSERT INTO songs (title, content, collection_id) VALUES ('Saudade', 'x', 1)");
  // 'sau' is a prefix of 'Saudade' alone, not of 'Santo' or 'salvação', so the count of 1 can come
  // only from the song just inserted.
  EXPECT_EQ(query_text(db, "SELECT count(*) FROM songs_fts WHERE songs_fts MATCH '\"sau\"*'"), "1");
  EXPECT_EQ(query_text(db, "SELECT value FROM meta WHERE key = 'schema_version'"), "10");
}

// A database the previous version left (version 9), with titles that were distinct by ASCII case only and
// are one title now: every song, id, field and index entry is kept, the repeated title renamed.
TEST(RunMigrations, FromVersion9KeepsEverySongUnderTheNewTitleOrder) {
  TempDataHome home;
  fs::create_directories(home.data_dir());
  auto conn = open_database();
  ASSERT_TRUE(conn.ok());
  sqlite3* db = conn->get();
  // 'Água Viva' and 'água viva' fit together under the old UNIQUE because NOCASE folds ASCII
  // letters only. Song 9 already holds the name with (2), which forces a further number, and song
  // 11 has the same title in another collection, where it is no conflict. Song 3 fills nearly
  // every optional column so that a lost field is noticed. Song 30 is inserted and deleted to push
  // the AUTOINCREMENT counter past the highest id still present.
  exec_sql(db, R"(
    CREATE TABLE collections (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT UNIQUE NOT NULL, type TEXT, lang TEXT);
    CREATE TABLE songs (id INTEGER PRIMARY KEY AUTOINCREMENT, api_id TEXT, number INTEGER,
      title TEXT NOT NULL COLLATE NOCASE, content TEXT NOT NULL,
      collection_id INTEGER NOT NULL REFERENCES collections(id), theme_name TEXT DEFAULT '-',
      override INTEGER DEFAULT 0, added_at TEXT, audio_url TEXT, subtitle TEXT, UNIQUE(title, collection_id));
    CREATE UNIQUE INDEX idx_songs_api_id ON songs(api_id) WHERE api_id IS NOT NULL;
    CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
    CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT);
    INSERT INTO meta VALUES ('schema_version', '9');
    CREATE TABLE telemetry_events (id INTEGER PRIMARY KEY AUTOINCREMENT, event_id TEXT UNIQUE NOT NULL,
      event_type TEXT NOT NULL, payload TEXT, created_at TEXT DEFAULT CURRENT_TIMESTAMP, sent INTEGER DEFAULT 0);
    CREATE INDEX idx_telemetry_unsent ON telemetry_events(sent) WHERE sent = 0;
    CREATE INDEX idx_songs_collection_id ON songs(collection_id);
    CREATE INDEX idx_telemetry_sent_created ON telemetry_events(sent, created_at);
    CREATE VIRTUAL TABLE songs_fts USING fts5(title, content, content=songs, content_rowid=id,
      tokenize='unicode61 remove_diacritics 2', prefix='1 2 3');
    CREATE TRIGGER songs_ai AFTER INSERT ON songs BEGIN
      INSERT INTO songs_fts(rowid, title, content) VALUES (new.id, new.title, new.content); END;
    CREATE TRIGGER songs_ad AFTER DELETE ON songs BEGIN
      INSERT INTO songs_fts(songs_fts, rowid, title, content) VALUES('delete', old.id, old.title, old.content); END;
    CREATE TRIGGER songs_au AFTER UPDATE ON songs BEGIN
      INSERT INTO songs_fts(songs_fts, rowid, title, content) VALUES('delete', old.id, old.title, old.content);
      INSERT INTO songs_fts(rowid, title, content) VALUES (new.id, new.title, new.content); END;
    CREATE INDEX idx_songs_list_order ON songs(number IS NULL, number, title, id, collection_id);
    CREATE INDEX idx_songs_collection_list_order ON songs(collection_id, number IS NULL, number, title, id);
    CREATE INDEX idx_songs_rank_keys ON songs(id, collection_id, number, title);
    INSERT INTO collections (id, name) VALUES (1, 'Avulsos'), (2, 'Harpa');
    INSERT INTO songs (id, api_id, number, title, content, collection_id, theme_name, override, added_at,
      audio_url, subtitle) VALUES
      (3, 'k3', NULL, 'Zacarias', 'letra z', 1, 'Louvor', 0, '2026-01-02T03:04:05Z', 'https://a/z.mp3', '["z"]'),
      (5, NULL, NULL, 'Água Viva', 'fonte de água', 1, '-', 1, NULL, NULL, NULL),
      (8, NULL, NULL, 'água viva', 'outra fonte', 1, '-', 1, NULL, NULL, NULL),
      (9, NULL, NULL, 'ÁGUA VIVA (2)', 'terceira fonte', 1, '-', 1, NULL, NULL, NULL),
      (11, NULL, 7, 'ÁGUA VIVA', 'na harpa', 2, '-', 0, NULL, NULL, NULL),
      (12, NULL, NULL, 'Éden', 'jardim', 1, '-', 0, NULL, NULL, NULL),
      (30, NULL, NULL, 'Apagado', 'x', 1, '-', 0, NULL, NULL, NULL);
    DELETE FROM songs WHERE id = 30;
  )");

  auto run = migrate(db);
  ASSERT_TRUE(run.status.ok()) << run.status.error();
  // Of the clashing pair, 5 keeps its title and 8 is renamed. The suffix is (3), since 'água viva
  // (2)' would equal 'ÁGUA VIVA (2)' of song 9 under the new order. The rename is logged between
  // the opening and success lines, so the usual slice of kAllMigrationLines does not fit here.
  EXPECT_EQ(run.out, "[migrations] Versão atual do schema: 9\n"
                     "[migrations] Aplicando migração v10 (title order)...\n"
                     "[migrations] Louvor 8: título repetido na coleção, renomeado de 'água viva' para "
                     "'água viva (3)'\n"
                     "[migrations] Migração v10 aplicada com sucesso.\n");
  // Nullable columns are wrapped in coalesce so that a NULL becomes '-' instead of turning the
  // whole row into NULL and dropping it from the list. Apart from the title of song 8, each value
  // equals what was inserted.
  EXPECT_EQ(query_text(db, "SELECT group_concat(row, ' | ') FROM (SELECT id || ',' || coalesce(api_id, '-') || ',' || "
                           "coalesce(number, '-') || ',' || title || ',' || content || ',' || collection_id || ',' || "
                           "theme_name || ',' || override || ',' || coalesce(added_at, '-') || ',' || "
                           "coalesce(audio_url, '-') || ',' || coalesce(subtitle, '-') AS row FROM songs ORDER BY id)"),
            "3,k3,-,Zacarias,letra z,1,Louvor,0,2026-01-02T03:04:05Z,https://a/z.mp3,[\"z\"] | "
            "5,-,-,Água Viva,fonte de água,1,-,1,-,-,- | "
            "8,-,-,água viva (3),outra fonte,1,-,1,-,-,- | "
            "9,-,-,ÁGUA VIVA (2),terceira fonte,1,-,1,-,-,- | "
            "11,-,7,ÁGUA VIVA,na harpa,2,-,0,-,-,- | "
            "12,-,-,Éden,jardim,1,-,0,-,-,-");
  // Ordered by the new collation, through the list index.
  EXPECT_EQ(query_text(db, "SELECT group_concat(title, ' | ') FROM (SELECT title FROM songs INDEXED BY "
                           "idx_songs_collection_list_order WHERE collection_id = 1 ORDER BY number IS NULL, number, "
                           "title, id)"),
            "Água Viva | ÁGUA VIVA (2) | água viva (3) | Éden | Zacarias");
  EXPECT_EQ(query_text(db, "PRAGMA integrity_check"), "ok");
  // This is an FTS5 command written as an insert, not a new row. It raises an error when the index
  // is damaged, and exec_sql turns that into a test failure.
  exec_sql(db, "INSERT INTO songs_fts(songs_fts) VALUES('integrity-check')");
  // The token 3 exists in a title only since the rename, so finding song 8 shows that the index
  // was given the new title and not the old one.
  EXPECT_EQ(query_text(db, "SELECT group_concat(rowid) FROM songs_fts WHERE songs_fts MATCH 'title: \"3\"'"), "8");
  // The triggers are back, the unique indexes hold, and the id of the deleted song is not given again.
  exec_sql(db, "INSERT INTO songs (title, content, collection_id) VALUES ('Novo', 'x', 1)");
  // The highest id left is 12, but the counter had reached 30. A table rebuilt without carrying
  // its sqlite_sequence value over would hand out 13 here.
  EXPECT_EQ(query_text(db, "SELECT id FROM songs WHERE title = 'Novo'"), "31");
  EXPECT_EQ(query_text(db, "SELECT count(*) FROM songs_fts WHERE songs_fts MATCH 'novo'"), "1");
  // 'éDEN' equals 'Éden' under the new collation, though NOCASE would have accepted it as another
  // title.
  EXPECT_NE(sqlite3_exec(db, "INSERT INTO songs (title, content, collection_id) VALUES ('éDEN', '', 1)", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  EXPECT_EQ(sqlite3_extended_errcode(db), SQLITE_CONSTRAINT_UNIQUE);
  // The title 'y' is new in the collection, so what refuses this row is the repeated api_id and
  // not the title.
  EXPECT_NE(sqlite3_exec(db, "INSERT INTO songs (api_id, title, content, collection_id) VALUES ('k3', 'y', '', 1)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  EXPECT_EQ(query_text(db, "SELECT value FROM meta WHERE key = 'schema_version'"), "10");
}

// A second run on a current database applies nothing: it reports the version it found, writes
// nothing to stderr and succeeds. This is what every ordinary start does.
TEST(RunMigrations, AtVersion10PrintsOnlyTheVersionLine) {
  TempDataHome home;
  fs::create_directories(home.data_dir());
  Connection conn = open_migrated_database();
  auto run = migrate(conn.get());
  ASSERT_TRUE(run.status.ok()) << run.status.error();
  EXPECT_EQ(run.out, "[migrations] Versão atual do schema: 10\n");
  EXPECT_EQ(run.err, "");
}

// Only whole decimal text with at most one sign that fits an int counts as a version; other stored
// values, a missing row and a missing table all read as 0 without an error.
TEST(ReadSchemaVersion, StoredValues) {
  // 2147483648 is one more than the largest 32-bit int and so reads as 0 rather than wrapping to a
  // negative number. Blanks on either side, a double sign and a leading letter are refused
  // outright instead of being parsed in part.
  struct Case {
    const char* sql;  // after CREATE TABLE meta
    int expected;
  } cases[] = {
      {"INSERT INTO meta VALUES ('schema_version', '7')", 7},
      {"INSERT INTO meta VALUES ('schema_version', '+5')", 5},
      {"INSERT INTO meta VALUES ('schema_version', '-3')", -3},
      {"", 0},  // no row
      {"INSERT INTO meta VALUES ('schema_version', NULL)", 0},
      {"INSERT INTO meta VALUES ('schema_version', 6)", 6},  // TEXT affinity stores it as '6'
      {"INSERT INTO meta VALUES ('schema_version', x'36')", 0},  // a blob is not text
      {"INSERT INTO meta VALUES ('schema_version', ' 4')", 0},
      {"INSERT INTO meta VALUES ('schema_version', '4 ')", 0},
      {"INSERT INTO meta VALUES ('schema_version', '+-4')", 0},
      {"INSERT INTO meta VALUES ('schema_version', 'v8')", 0},
      {"INSERT INTO meta VALUES ('schema_version', '2147483648')", 0},
  };
  for (const auto& c : cases) {
    // Each case gets a home of its own, because a meta table left by the last one would make the
    // CREATE below fail. conn is declared after home and is therefore closed before the folder is
    // removed.
    TempDataHome home;
    fs::create_directories(home.data_dir());
    auto conn = open_database();
    ASSERT_TRUE(conn.ok());
    exec_sql(conn->get(), "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT);");
    exec_sql(conn->get(), c.sql);
    auto version = read_schema_version(conn->get());
    ASSERT_TRUE(version.ok()) << version.error();
    EXPECT_EQ(*version, c.expected) << c.sql;
  }
  TempDataHome home;
  fs::create_directories(home.data_dir());
  auto conn = open_database();
  // A database without a meta table is a new one, and 0 lets the migrations begin at the first.
  EXPECT_EQ(*read_schema_version(conn->get()), 0) << "no meta table";
}

// A version that cannot be read stops the start-up instead of counting as 0 and re-running migration 1.
TEST(RunMigrations, UnreadableVersionIsAnErrorAndTouchesNothing) {
  TempDataHome home;
  const std::string garbage(4096, 'x');
  write_file(home.db_file(), garbage);
  auto conn = open_database();
  // Opening succeeds although the content is garbage, because SQLite does not check the file
  // header until the first statement needs it. The error therefore comes from reading the version.
  ASSERT_TRUE(conn.ok()) << conn.error();
  auto run = migrate(conn->get());
  ASSERT_FALSE(run.status.ok());
  EXPECT_EQ(run.status.error(), "Erro ao ler versão do schema: file is not a database");
  // Not even the version line is printed, since no version was obtained.
  EXPECT_EQ(run.out, "");
  // Compares all 4096 bytes, so a migration that had written or recreated the file would be seen.
  EXPECT_EQ(read_file(home.db_file()), garbage);
}

// A failing migration leaves the previous version and none of its own objects; the next start retries it.
TEST(RunMigrations, FailedMigrationIsRolledBackAndRetried) {
  TempDataHome home;
  fs::create_directories(home.data_dir());
  auto conn = open_database();
  ASSERT_TRUE(conn.ok());
  sqlite3* db = conn->get();
  make_version_2(db);
  // An object of the same name as migration 5's index makes that migration fail after its CREATE TABLE.
  exec_sql(db, "CREATE INDEX idx_telemetry_unsent ON settings(value);");

  // Migrations 3 and 4 succeed and are committed on their own; migration 5 then meets the index
  // name already in use.
  auto first = migrate(db);
  ASSERT_FALSE(first.status.ok());
  EXPECT_EQ(first.status.error(), "Erro ao aplicar migração v5: index idx_telemetry_unsent already exists");
  // Cuts the expected text just after the opening line of v5: position of the marker plus its
  // length. That leaves both lines of v3 and v4 and the first line of v5, five in all, with no
  // success line for the failed one.
  EXPECT_EQ(first.out, "[migrations] Versão atual do schema: 2\n" +
                           migration_lines_after(2).substr(0, migration_lines_after(2).find("v5 (telemetry)...\n") +
                                                                  std::string("v5 (telemetry)...\n").size()));
  EXPECT_EQ(query_text(db, "SELECT value FROM meta WHERE key = 'schema_version'"), "4");
  // The table had been created before the failure, so its absence shows that the rollback covered
  // the whole migration and not just its last statement.
  EXPECT_EQ(query_text(db, "SELECT count(*) FROM sqlite_master WHERE name = 'telemetry_events'"), "0");
  // Autocommit is 1 only outside a transaction. If one were left open, the DROP INDEX below and
  // the next run would execute inside it.
  EXPECT_EQ(sqlite3_get_autocommit(db), 1) << "transaction left open";

  exec_sql(db, "DROP INDEX idx_telemetry_unsent;");
  // The same connection is used again once the obstacle is gone. The run starts from version 4, so
  // v3 and v4 are not applied a second time.
  auto second = migrate(db);
  ASSERT_TRUE(second.status.ok()) << second.status.error();
  EXPECT_EQ(second.out, "[migrations] Versão atual do schema: 4\n" + migration_lines_after(4));
  EXPECT_EQ(query_text(db, "SELECT value FROM meta WHERE key = 'schema_version'"), "10");
}
