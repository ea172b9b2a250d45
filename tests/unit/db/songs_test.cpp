/*
 * Exercises adding, editing, deleting and reading songs and their collections in a migrated SQLite
 * database. The tests write through the song functions or raw SQL, then look at the outcome
 * through direct queries, the collection listing or the full-text index, so the triggers that keep
 * that index in step are covered too. Several case tables run in order on one database, and later
 * rows depend on what earlier ones left behind. Error texts are compared in full because their
 * prefix names the step that failed.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "db/collections.h"
#include "db/songs.h"
#include "unit/db/db_test_support.h"

using namespace tessivo;
using namespace tessivo::testing;

namespace {

class Songs : public MigratedDatabase {
 protected:
  // The songs matching `where`, read the way every song query reads them.
  Result<std::vector<Song>> songs_where(const std::string& where) {
    // The column list and read_song_row belong together: the reader's errors give a column index,
    // so the select must use kSongColumns as it stands. The where text is pasted in as SQL, and
    // passing 1 sets no condition.
    auto stmt = prepare_statement(
        db(), fmt::format("SELECT {} FROM {} WHERE {} ORDER BY s.id", kSongColumns, kSongsJoinCollections, where));
    if (!stmt) return std::move(stmt).take_error();
    std::vector<Song> songs;
    for (;;) {
      auto row = step_row(db(), stmt->get());
      // A step has three outcomes: an error ends the read, false means the rows are finished, true
      // means a row is ready. One unreadable row fails the whole call, and the songs read before
      // it are dropped.
      if (!row) return std::move(row).take_error();
      if (!*row) return songs;
      auto song = read_song_row(stmt->get());
      if (!song) return std::move(song).take_error();
      songs.push_back(std::move(*song));
    }
  }
  std::string titles_in(const char* collection) {
    // The inner query puts the songs in id order before group_concat joins them, giving for
    // example SANTO|Castelo Forte. Over no rows group_concat yields NULL, not an empty string.
    return query_text(db(), fmt::format("SELECT group_concat(title, '|') FROM (SELECT s.title FROM {} WHERE "
                                        "c.name = '{}' ORDER BY s.id)",
                                        kSongsJoinCollections, collection));
  }
  // Gives the matching row ids joined by commas, or the text NULL when nothing matches. The
  // expression is placed between single quotes in the SQL, so it must not contain one.
  std::string fts_ids(const char* match) {
    return query_text(db(), fmt::format("SELECT group_concat(rowid) FROM songs_fts WHERE songs_fts MATCH '{}'", match));
  }
  void add(const char* title, const char* collection, std::optional<std::int64_t> number = std::nullopt) {
    auto done = insert_song_row(db(), title, "letra", collection, number);
    // A failed assertion leaves this helper but not the test that called it, which then runs on
    // without the song.
    ASSERT_TRUE(done.ok()) << done.error();
  }
};

}  // namespace

TEST_F(Songs, AddTrimsTheTitleAndRefusesCaseDuplicatesPerCollection) {
  struct Case {
    const char* title;
    const char* collection;
    const char* error;  // nullptr: added
  } cases[] = {
      {"  Santo \t", "Harpa", nullptr},
      {"santo", "Harpa", "Já existe um louvor com o título 'santo' nesta coleção"},
      {"\u00a0SANTO\u3000", "Harpa", "Já existe um louvor com o título 'SANTO' nesta coleção"},
      {"santo", "Avulsos", nullptr},
      {"Sânto", "Harpa", nullptr},
      // Case is ignored on accented letters too, and an accent is the same however it is encoded.
      {"Águas do Céu", "Harpa", nullptr},
      {"ÁGUAS DO CÉU", "Harpa", "Já existe um louvor com o título 'ÁGUAS DO CÉU' nesta coleção"},
      {"A\u0301guas do Ce\u0301u", "Harpa", "Já existe um louvor com o título 'A\u0301guas do Ce\u0301u' nesta coleção"},
      {" \n ", "Harpa", "Título não pode ser vazio"},
      {"", "Nova", "Título não pode ser vazio"},
  };
  // Each row meets the songs that earlier rows added. The first stores Santo in Harpa, so santo is
  // refused there but accepted in Avulsos; Sânto passes because a different accent makes a
  // different title.
  for (const auto& c : cases) {
    auto done = insert_song_row(db(), c.title, "Santo, santo, santo", c.collection, std::nullopt);
    if (c.error) {
      ASSERT_FALSE(done.ok()) << c.title;
      EXPECT_EQ(done.error(), c.error);
    } else {
      EXPECT_TRUE(done.ok()) << c.title << ": " << done.error();
    }
  }
  EXPECT_EQ(titles_in("Harpa"), "Santo|Sânto|Águas do Céu");
  EXPECT_EQ(titles_in("Avulsos"), "santo");
  EXPECT_EQ(query_text(db(), "SELECT count(*) FROM collections WHERE name = 'Nova'"), "0")
      << "an empty title is refused before the collection is made";
}

TEST_F(Songs, AddedSongComesBackWithAllElevenKeys) {
  add("Castelo Forte", "Harpa");
  add("Grandioso És Tu", "Harpa", 526);
  auto songs = songs_where("1");
  ASSERT_TRUE(songs.ok()) << songs.error();
  ASSERT_EQ(songs->size(), 2u);
  // A song added this way has no catalogue data: those fields are null, themeName reads as a dash
  // and isOverride is true. The id is assigned by the database, so the expected text takes it from
  // the song just read.
  EXPECT_EQ(to_json_text(Json(songs->at(0))),
            fmt::format(R"({{"id":{},"title":"Castelo Forte","content":"letra","collection":"Harpa","apiId":null,)"
                        R"("number":null,"themeName":"-","isOverride":true,"addedAt":null,"audioUrl":null,)"
                        R"("subtitle":null}})",
                        songs->at(0).id));
  EXPECT_EQ(songs->at(1).number, 526);
  EXPECT_EQ(fts_ids("grandioso"), std::to_string(songs->at(1).id)) << "the insert trigger indexes the song";
}

TEST_F(Songs, ForeignKeyRefusesAMissingCollection) {
  // Raw SQL goes past the functions that would create the collection, so the constraint itself has
  // to refuse the row. The extended code tells a foreign key failure from other constraint errors.
  EXPECT_NE(sqlite3_exec(db(), "INSERT INTO songs (title, content, collection_id) VALUES ('x', '', 42)", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  EXPECT_EQ(sqlite3_extended_errcode(db()), SQLITE_CONSTRAINT_FOREIGNKEY);
  EXPECT_STREQ(sqlite3_errmsg(db()), "FOREIGN KEY constraint failed");
  exec_sql(db(), "INSERT INTO collections (id, name) VALUES (42, 'Harpa')");
  // The same insert succeeds once collection 42 exists, and moving the song to the absent 43 is
  // refused, so updates are checked as well as inserts.
  exec_sql(db(), "INSERT INTO songs (title, content, collection_id) VALUES ('x', '', 42)");
  EXPECT_NE(sqlite3_exec(db(), "UPDATE songs SET collection_id = 43", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_extended_errcode(db()), SQLITE_CONSTRAINT_FOREIGNKEY);
}

TEST_F(Songs, Update) {
  add("Santo", "Harpa");
  add("Castelo Forte", "Harpa");
  add("Água Viva", "Avulsos");
  const std::int64_t santo = std::stoll(query_text(db(), "SELECT id FROM songs WHERE title = 'Santo'"));
  const std::int64_t castelo = std::stoll(query_text(db(), "SELECT id FROM songs WHERE title = 'Castelo Forte'"));
  struct Case {
    std::int64_t id;
    const char* title;
    const char* collection;
    const char* error;
    const char* harpa_after;
  } cases[] = {
      {santo, "SANTO", "Harpa", nullptr, "SANTO|Castelo Forte"},  // its own title in another case
      {santo, " castelo forte ", "Harpa", "Já existe um louvor com o título 'castelo forte' nesta coleção",
       "SANTO|Castelo Forte"},
      {santo, "Água Viva", "Harpa", nullptr, "Água Viva|Castelo Forte"},  // the other one is in Avulsos
      {castelo, "água viva", "Harpa", "Já existe um louvor com o título 'água viva' nesta coleção",
       "Água Viva|Castelo Forte"},
      {santo, "\t", "Harpa", "Título não pode ser vazio", "Água Viva|Castelo Forte"},
      {castelo, "Castelo Forte", "Hinário Novo", nullptr, "Água Viva"},
      {9999, "Qualquer", "Criada Por Engano", "Louvor com id 9999 não encontrado", "Água Viva"},
  };
  // The rows build on each other: the song Santo becomes SANTO, then Água Viva, and that is why
  // castelo is later refused as água viva. The listing is compared after failures too, since a
  // refused edit must leave it as it was.
  for (const auto& c : cases) {
    auto done = update_song_row(db(), c.id, c.title, "nova letra", c.collection, 7);
    if (c.error) {
      ASSERT_FALSE(done.ok()) << c.title;
      EXPECT_EQ(done.error(), c.error);
    } else {
      EXPECT_TRUE(done.ok()) << c.title << ": " << done.error();
    }
    EXPECT_EQ(titles_in("Harpa"), c.harpa_after) << c.title;
  }
  // An edit of a missing id may still have made its collection.
  EXPECT_EQ(query_text(db(), "SELECT count(*) FROM collections WHERE name = 'Criada Por Engano'"), "1");
  EXPECT_EQ(fts_ids("castelo"), std::to_string(castelo));
  EXPECT_EQ(fts_ids("santo"), "NULL") << "the update trigger dropped the old words";
}

TEST_F(Songs, UpdateOfACatalogueSongKeepsItsCatalogueFields) {
  exec_sql(db(), "INSERT INTO collections (id, name) VALUES (1, 'Harpa');"
                 "INSERT INTO songs (id, api_id, number, title, content, collection_id, theme_name, override, "
                 "added_at, audio_url, subtitle) VALUES (5, 'api-5', 1, 'Castelo', 'x', 1, 'Louvor', 0, "
                 "'2026-01-01T00:00:00+00:00', 'https://a/x.mp3', '[\"Hino 1\"]');");
  // The edit replaces the number as well, so passing none clears the stored 1. It also turns
  // override from 0 to true, while the api id, theme, date, audio and subtitle stay.
  ASSERT_TRUE(update_song_row(db(), 5, "Castelo Forte", "y", "Harpa", std::nullopt).ok());
  auto songs = songs_where("s.id = 5");
  ASSERT_TRUE(songs.ok());
  EXPECT_EQ(to_json_text(Json(songs->at(0))),
            R"({"id":5,"title":"Castelo Forte","content":"y","collection":"Harpa","apiId":"api-5","number":null,)"
            R"("themeName":"Louvor","isOverride":true,"addedAt":"2026-01-01T00:00:00+00:00",)"
            R"("audioUrl":"https://a/x.mp3","subtitle":["Hino 1"]})");
}

TEST_F(Songs, DeleteKeepsTheCollection) {
  add("Santo", "Harpa");
  const std::int64_t id = std::stoll(query_text(db(), "SELECT id FROM songs"));
  ASSERT_TRUE(delete_song_row(db(), id).ok());
  auto again = delete_song_row(db(), id);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), fmt::format("Louvor com id {} não encontrado", id));
  EXPECT_EQ(fts_ids("santo"), "NULL");
  auto list = list_collections_with_counts(db());
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(to_json_text(Json(list->at(0))), R"({"name":"Harpa","song_count":0})");
}

TEST_F(Songs, ReadingARow) {
  exec_sql(db(), "INSERT INTO collections (id, name) VALUES (1, 'C')");
  struct Case {
    // These are SQL literals pasted into the insert, so text carries its own single quotes and a
    // bare NULL is a real null.
    const char* override_sql;
    const char* subtitle_sql;
    const char* number_sql;
    bool is_override;
    const char* subtitle_json;  // nullptr: a read error is expected
  } cases[] = {
      {"1", "'[\"a\",\"b\"]'", "NULL", true, R"(["a","b"])"},
      {"0", "'[]'", "3", false, "[]"},
      {"5", "'not json'", "NULL", true, "null"},
      {"1", "'{\"a\":1}'", "NULL", true, "null"},
      {"1", "'[\"a\",2]'", "NULL", true, "null"},
      {"'x'", "NULL", "NULL", false, "null"},
      {"1099511627776", "NULL", "NULL", false, "null"},  // not a 32-bit integer
      {"NULL", "NULL", "NULL", false, "null"},
      {"1", "NULL", "'sete'", true, nullptr},
  };
  int id = 0;
  for (const auto& c : cases) {
    // A separate id for each case keeps the row with the unreadable number out of the other reads.
    ++id;
    exec_sql(db(), fmt::format("INSERT INTO songs (id, title, content, collection_id, override, subtitle, number) "
                               "VALUES ({0}, 't{0}', '', 1, {1}, {2}, {3})",
                               id, c.override_sql, c.subtitle_sql, c.number_sql)
                       .c_str());
    auto songs = songs_where(fmt::format("s.id = {}", id));
    SCOPED_TRACE(fmt::format("override {}, subtitle {}, number {}", c.override_sql, c.subtitle_sql, c.number_sql));
    // Odd override and subtitle values fall back to false and null, but a number held as text
    // fails the whole read. The word sete cannot be converted to an integer, so SQLite keeps it as
    // text.
    if (!c.subtitle_json) {
      ASSERT_FALSE(songs.ok());
      EXPECT_EQ(songs.error(), "Invalid column type Text at index: 5, name: number");
      continue;
    }
    ASSERT_TRUE(songs.ok()) << songs.error();
    // A non-zero integer such as 5 counts as true. Text, null and 1099511627776, which is 2 to the
    // power of 40, count as false.
    EXPECT_EQ(songs->at(0).is_override, c.is_override);
    EXPECT_EQ(to_json_text(song_to_json(songs->at(0))["subtitle"]), c.subtitle_json);
  }
}

TEST_F(Songs, CollectionsAreMatchedExactlyAndListedInByteOrder) {
  struct Case {
    const char* name;
    bool created;
  } cases[] = {{"Coletânea", true}, {"CIA", true}, {"Avulsos", true}, {"avulsos", true},
               {" Avulsos", true},  {"Avulsos", false}, {"CIA", false}};
  std::map<std::string, std::int64_t> ids;
  for (const auto& c : cases) {
    auto id = get_or_create_collection(db(), c.name);
    ASSERT_TRUE(id.ok()) << id.error();
    // emplace adds a name it has not seen and reports that in second. For a repeated name the map
    // keeps the first id, so the comparison two lines down proves that the same collection came
    // back.
    const bool is_new = ids.emplace(c.name, *id).second;
    EXPECT_EQ(is_new, c.created) << c.name;
    EXPECT_EQ(ids.at(c.name), *id) << c.name;
  }
  add("Um", "CIA");
  add("Dois", "CIA");
  add("Três", "Avulsos");
  auto list = list_collections_with_counts(db());
  ASSERT_TRUE(list.ok()) << list.error();
  // Bytes decide the order: the leading blank (0x20) comes before A (0x41), CIA before Coletânea
  // because I (0x49) is less than o (0x6F), and avulsos with its small a (0x61) comes last.
  EXPECT_EQ(to_json_text(Json(*list)),
            R"([{"name":" Avulsos","song_count":0},{"name":"Avulsos","song_count":1},{"name":"CIA","song_count":2},)"
            R"({"name":"Coletânea","song_count":0},{"name":"avulsos","song_count":0}])");
}

TEST_F(Songs, FailuresCarryTheirStep) {
  // The seed rows must go in before the triggers, which would refuse them.
  exec_sql(db(), "INSERT INTO collections (id, name) VALUES (1, 'Harpa');"
                 "INSERT INTO songs (id, title, content, collection_id) VALUES (1, 'Santo', '', 1);"
                 "CREATE TRIGGER refuse BEFORE INSERT ON songs BEGIN SELECT RAISE(ABORT, 'recusado'); END;"
                 "CREATE TRIGGER refuse_update BEFORE UPDATE ON songs BEGIN SELECT RAISE(ABORT, 'recusado'); END;"
                 "CREATE TRIGGER refuse_delete BEFORE DELETE ON songs BEGIN SELECT RAISE(ABORT, 'recusado'); END;"
                 "CREATE TRIGGER refuse_collection BEFORE INSERT ON collections BEGIN SELECT RAISE(ABORT, 'sem coleção'); END;");
  // The calls run in the order written while the array is built, so they have finished before the
  // loop starts. Harpa already exists and needs no insert, so its rows reach the song write; Nova
  // is stopped at the collection.
  struct Case {
    Status status;
    const char* error;
  } cases[] = {
      {insert_song_row(db(), "Outro", "", "Harpa", std::nullopt), "Erro ao inserir louvor: recusado"},
      {insert_song_row(db(), "Outro", "", "Nova", std::nullopt), "Erro ao buscar/criar coleção: sem coleção"},
      {update_song_row(db(), 1, "Outro", "", "Harpa", std::nullopt), "Erro ao atualizar louvor: recusado"},
      {update_song_row(db(), 1, "Outro", "", "Nova", std::nullopt), "Erro ao buscar/criar coleção: sem coleção"},
      {delete_song_row(db(), 1), "Erro ao deletar louvor: recusado"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.status.ok()) << c.error;
    EXPECT_EQ(c.status.error(), c.error);
  }
  exec_sql(db(), "DROP TRIGGER refuse; DROP TRIGGER refuse_update; DROP TRIGGER refuse_delete; DROP TRIGGER songs_ai;"
                 "DROP TRIGGER songs_ad; DROP TRIGGER songs_au; DROP TABLE songs_fts;"
                 "ALTER TABLE songs RENAME TO songs_gone;");
  // With songs renamed away, the edit stops at its duplicate check, before the update statement,
  // and the listing fails as soon as its query is prepared.
  auto update = update_song_row(db(), 1, "Outro", "", "Harpa", std::nullopt);
  EXPECT_EQ(update.error(), "Erro ao verificar duplicata: no such table: songs");
  auto list = list_collections_with_counts(db());
  EXPECT_EQ(list.error(), "Erro ao preparar query de coleções: no such table: songs");
}
