#include <gtest/gtest.h>

#include <fmt/format.h>

#include <regex>

#include "db/collections.h"
#include "db/song_limits.h"
#include "sync/catalogue_sync.h"
#include "unit/api/fake_songs_api.h"
#include "unit/db/db_test_support.h"

namespace tessivo::sync {
namespace {

using tessivo::testing::exec_sql;
using tessivo::testing::FakeApi;
using tessivo::testing::query_text;

Json record(const std::string& id, const std::string& title, const std::string& lyrics,
            const std::string& collection = "Avulsos", const std::string& theme = "-") {
  return Json{{"id", id}, {"title", title}, {"lyrics", lyrics}, {"collection_name", collection}, {"theme_name", theme}};
}

class CatalogueSync : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(home_.data_dir());
    state_.connection = tessivo::testing::open_migrated_database();
    ASSERT_TRUE(state_.connection);
  }
  sqlite3* db() { return state_.connection.get(); }

  // Serves the catalogue and runs the command, keeping its log line.
  Result<SyncResult> sync(const Json& catalogue, int status = 200) {
    api_.answers["/public/zorvanes"] = {status, catalogue.dump()};
    ::testing::internal::CaptureStdout();
    auto result = sync_songs_cmd(state_, api_.api());
    log_ = ::testing::internal::GetCapturedStdout();
    return result;
  }
  void local_song(const std::string& title, const std::string& content, const std::string& collection,
                  int override_flag, const char* api_id = nullptr) {
    auto collection_id = get_or_create_collection(db(), collection);
    ASSERT_TRUE(collection_id.ok());
    auto done = execute(db(),
                        "INSERT INTO songs (title, content, collection_id, override, api_id, number) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, 7)",
                        title, content, *collection_id, static_cast<std::int64_t>(override_flag),
                        api_id ? std::optional<std::string>(api_id) : std::nullopt);
    ASSERT_TRUE(done.ok()) << done.error();
  }
  // Every song as "title|collection|api_id|number|theme|override|content|audio_url|subtitle", by id.
  std::vector<std::string> songs() {
    auto stmt = prepare_statement(db(),
                                  "SELECT s.title, c.name, s.api_id, s.number, s.theme_name, s.override, s.content, "
                                  "s.audio_url, s.subtitle FROM songs s JOIN collections c ON c.id = s.collection_id "
                                  "ORDER BY s.id");
    std::vector<std::string> rows;
    while (*step_row(db(), stmt->get())) {
      std::string row;
      for (int i = 0; i < 9; ++i) {
        auto* text = sqlite3_column_text(stmt->get(), i);
        row += (i ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "NULL");
      }
      rows.push_back(row);
    }
    return rows;
  }
  std::string last_sync_at() { return query_text(db(), "SELECT value FROM settings WHERE key = 'last_sync_at'"); }

  tessivo::testing::TempDataHome home_;
  DbState state_;
  FakeApi api_;
  std::string log_;
};

void expect_counts(const Result<SyncResult>& result, std::uint64_t updated, std::uint64_t added,
                   std::uint64_t removed, std::uint64_t skipped = 0) {
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(to_json(*result).dump(), fmt::format("{{\"updated\":{},\"added\":{},\"removed\":{},\"skipped\":{}}}",
                                                 updated, added, removed, skipped));
}

TEST(SyncCollections, CatalogueNamesMapExactly) {
  const std::pair<const char*, const char*> cases[] = {
      {"Coletânea KTZ", "Coletânea"},
      {"coletânea ktz", "Avulsos"},
      {" Coletânea KTZ", "Avulsos"},
      {"Crianças, Intermediários e Adolescentes", "CIA"},
      {"Avulsos", "Avulsos"},
      {"", "Avulsos"},
      {"Hinário", "Avulsos"},
  };
  for (const auto& [remote, local] : cases) EXPECT_EQ(local_collection_for(remote), local) << remote;
}

TEST_F(CatalogueSync, FirstSyncIntoEmptyLibrary) {
  Json a = record("a", "  Graça  ", "Linha 1\nLinha 2", "Coletânea KTZ", "Louvor");
  a["number"] = 12;
  a["audio_url"] = "https://cdn.example/a.mp3";
  a["subtitle"] = {"um \"dois\"", "três"};
  Json b = record("b", "Zero", "x", "Crianças, Intermediários e Adolescentes");
  b["number"] = 0;
  Json c = record("c", "Negativo", " y ", "outra");
  c["number"] = -3;
  auto result = sync(Json{a, b, c});
  expect_counts(result, 0, 3, 0);
  EXPECT_EQ(log_, "[sync] Sincronização concluída: 0 atualizados, 3 adicionados, 0 removidos\n");
  EXPECT_EQ(songs(), (std::vector<std::string>{
                         "Graça|Coletânea|a|12|Louvor|0|Linha 1\nLinha 2|https://cdn.example/a.mp3|"
                         "[\"um \\\"dois\\\"\",\"três\"]",
                         "Zero|CIA|b|NULL|-|0|x|NULL|NULL",
                         "Negativo|Avulsos|c|NULL|-|0| y |NULL|NULL",
                     }));
  EXPECT_TRUE(std::regex_match(last_sync_at(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?\+00:00)")))
      << last_sync_at();
  EXPECT_TRUE(std::regex_match(query_text(db(), "SELECT added_at FROM songs LIMIT 1"), std::regex(R"(.*\+00:00)")));
  ASSERT_EQ(api_.server.seen().size(), 1u);
  EXPECT_EQ(api_.server.seen()[0].api_key, tessivo::testing::kKey);
}

TEST_F(CatalogueSync, RerunCountsRefreshesAndProtectsOverrides) {
  Json catalogue = {record("a", "A", "a"), record("b", "B", "b"), record("c", "C", "c", "Avulsos", "-"),
                    record("d", "D", "d", "Avulsos", "Louvor")};
  expect_counts(sync(catalogue), 0, 4, 0);
  exec_sql(db(), "UPDATE songs SET override = 1, title = title || ' meu', content = 'local' WHERE api_id IN ('c','d');"
                 "UPDATE songs SET content = 'mudou', number = 5 WHERE api_id = 'a';");
  catalogue[3]["theme_name"] = "Adoração";
  expect_counts(sync(catalogue), 3, 0, 0);  // a, b, and d (theme not "-"); c untouched
  EXPECT_EQ(log_, "[sync] Sincronização concluída: 3 atualizados, 0 adicionados, 0 removidos\n");
  EXPECT_EQ(songs(), (std::vector<std::string>{"A|Avulsos|a|NULL|-|0|a|NULL|NULL", "B|Avulsos|b|NULL|-|0|b|NULL|NULL",
                                               "C meu|Avulsos|c|NULL|-|1|local|NULL|NULL",
                                               "D meu|Avulsos|d|NULL|Adoração|1|local|NULL|NULL"}));
}

TEST_F(CatalogueSync, EmptyCatalogueDeletesLinkedSongsButNotOverrides) {
  local_song("Minha", "minha letra", "Avulsos", 1);  // unlinked: never touched
  expect_counts(sync(Json{record("a", "A", "a"), record("b", "B", "b"), record("c", "C", "c")}), 0, 3, 0);
  exec_sql(db(), "UPDATE songs SET override = 1 WHERE api_id = 'c';");
  expect_counts(sync(Json::array()), 0, 0, 2);
  EXPECT_EQ(songs(), (std::vector<std::string>{"Minha|Avulsos|NULL|7|-|1|minha letra|NULL|NULL",
                                               "C|Avulsos|c|NULL|-|1|c|NULL|NULL"}));
  EXPECT_NE(last_sync_at(), "no row");
  expect_counts(sync(Json::array()), 0, 0, 0);
}

// A record above the song limit, in its title, lyrics or subtitle blocks, is never stored and is counted; one
// at the limit is stored. A stored copy whose record grew past it stays as it was, neither rewritten nor removed.
TEST_F(CatalogueSync, SongsAboveTheLimitAreSkippedAndCounted) {
  const std::string at_limit(kMaxSongTextBytes - 3, 'a');  // with the one-byte title, id and theme
  Json grows = record("g", "Cresce", "curta");
  expect_counts(sync(Json{grows}), 0, 1, 0);
  Json subtitled = record("s", "S", "x");
  subtitled["subtitle"] = {std::string(kMaxSongTextBytes / 2, 'b'), std::string(kMaxSongTextBytes / 2, 'c')};
  grows["lyrics"] = std::string(kMaxSongTextBytes, 'g');
  const Json catalogue = {record("l", "L", at_limit), record("x", "X", at_limit + "é"),
                          record("t", std::string(kMaxSongTextBytes, 'T'), "x"), subtitled, grows};
  expect_counts(sync(catalogue), 0, 1, 0, 4);
  EXPECT_EQ(log_, fmt::format("[sync] Sincronização concluída: 0 atualizados, 1 adicionados, 0 removidos, 4 ignorados "
                              "por passarem de {} KB\n",
                              kMaxSongTextBytes / 1024));
  EXPECT_EQ(query_text(db(), "SELECT group_concat(api_id || ':' || length(content), ',') FROM (SELECT * FROM songs ORDER BY id)"),
            fmt::format("g:5,l:{}", at_limit.size()));
}

// The limit holds the whole text a record leaves in the library, as it is stored: a subtitle of empty or
// one-letter blocks counts next to nothing block by block yet is stored (and read back on every page that
// lists the song) as three or four bytes a block, and the record's other texts are stored beside the lyrics.
TEST_F(CatalogueSync, EveryTextARecordStoresCountsTowardsTheLimit) {
  const size_t blocks = kMaxSongTextBytes / 2;
  const std::string big(kMaxSongTextBytes, 'u');
  Json empty_blocks = record("e", "E", "x"), letter_blocks = record("b", "B", "x"), theme = record("t", "T", "x");
  Json audio = record("a", "A", "x");
  empty_blocks["subtitle"] = std::vector<std::string>(blocks, "");
  letter_blocks["subtitle"] = std::vector<std::string>(blocks, "a");
  theme["theme_name"] = big;
  audio["audio_url"] = "https://example.com/" + big;
  const Json long_id = record(big, "I", "x");
  Json real = record("r", "R", "Linha 1\nLinha 2\n\nLinha 3", "Avulsos", "Louvor");
  real["subtitle"] = {"Linha 1\nLinha 2", "Linha 3"};
  real["audio_url"] = "https://example.com/r.mp3";
  expect_counts(sync(Json{empty_blocks, letter_blocks, theme, audio, long_id, real}), 0, 1, 0, 5);
  EXPECT_EQ(query_text(db(), "SELECT group_concat(substr(api_id, 1, 8), ',') FROM songs"), "r");
}

TEST_F(CatalogueSync, FirstSyncLinksLocalSongsByTitle) {
  local_song("Amazing Grace", "texto local", "Avulsos", 0);
  local_song("GRAÇA", "texto", "Avulsos", 0);
  local_song("Santo", "meu santo", "Coletânea", 1);
  local_song("Noutra", "x", "CIA", 0);
  Json santo = record("s", "santo", "santo santo", "Coletânea KTZ", "Louvor");
  santo["number"] = 3;
  auto result = sync(Json{record("g", "  amazing grace ", "letra nova"), record("ç", "graça", "texto"), santo,
                          record("n", "Noutra", "x", "Avulsos")});
  // Amazing Grace, GRAÇA (graça is the same title, case ignored on accented letters too) and Santo are linked
  // and refreshed (Santo, overridden, keeps its text but takes number and theme); Noutra lives in another
  // collection and is added.
  expect_counts(result, 3, 1, 0);
  EXPECT_EQ(songs(), (std::vector<std::string>{"amazing grace|Avulsos|g|NULL|-|0|letra nova|NULL|NULL",
                                               "graça|Avulsos|ç|NULL|-|0|texto|NULL|NULL",
                                               "Santo|Coletânea|s|3|Louvor|1|meu santo|NULL|NULL",
                                               "Noutra|CIA|NULL|7|-|0|x|NULL|NULL",
                                               "Noutra|Avulsos|n|NULL|-|0|x|NULL|NULL"}));
}

TEST_F(CatalogueSync, IgnoredInsertLinksOnlySimilarTexts) {
  local_song("Ligada", "l", "Avulsos", 0, "z");  // a linked song: not a first sync
  local_song("Nove", "a b c d e f g h i", "Avulsos", 0);
  local_song("Oito", "a b c d e f g h", "Avulsos", 0);
  local_song("Minha", "Um Dois  três\nquatro", "Avulsos", 1);
  local_song("Traço", "t", "Avulsos", 1);
  Json catalogue = {record("z", "Ligada", "l"), record("9", "nove", "a b c d e f g h i j", "Avulsos", "T9"),
                    record("8", "Oito", "a b c d e f g h i j"), record("m", "MINHA", "quatro três dois um", "", "Hinos"),
                    record("t", "Traço", "T", "Avulsos", "-")};
  expect_counts(sync(catalogue), 4, 0, 0);  // z refreshed; 9 (0.9), m and t linked; 8 (0.8) left alone
  EXPECT_EQ(songs(), (std::vector<std::string>{"Ligada|Avulsos|z|NULL|-|0|l|NULL|NULL",
                                               "nove|Avulsos|9|NULL|T9|0|a b c d e f g h i j|NULL|NULL",
                                               "Oito|Avulsos|NULL|7|-|0|a b c d e f g h|NULL|NULL",
                                               "Minha|Avulsos|m|7|Hinos|1|Um Dois  três\nquatro|NULL|NULL",
                                               "Traço|Avulsos|t|7|-|1|t|NULL|NULL"}));
  expect_counts(sync(catalogue), 3, 0, 0);  // z, 9 and m (its theme is not "-"); 8 tried again, still skipped
  EXPECT_EQ(query_text(db(), "SELECT api_id FROM songs WHERE title = 'Oito'"), "NULL");
}

TEST_F(CatalogueSync, DuplicateRecordsAndNumbers) {
  local_song("Existente", "e", "Avulsos", 0, "e");
  Json first = record("x", "Mesmo", "1");
  Json again = record("y", "mesmo", "2");  // same title, same collection: skipped on every run
  Json twice = record("x", "Outro", "3");  // same id again, unlinked at the start: ignored insert
  Json numbered = record("e", "Existente", "e");
  numbered["number"] = -1;  // overwrites the stored 7 with NULL
  expect_counts(sync(Json{first, again, twice, numbered}), 1, 1, 0);
  EXPECT_EQ(songs(), (std::vector<std::string>{"Existente|Avulsos|e|NULL|-|0|e|NULL|NULL",
                                               "Mesmo|Avulsos|x|NULL|-|0|1|NULL|NULL"}));
  expect_counts(sync(Json{first, again, twice, numbered}), 3, 0, 0);  // x linked now: both x records count
  EXPECT_EQ(query_text(db(), "SELECT title FROM songs WHERE api_id = 'x'"), "Outro");
}

TEST_F(CatalogueSync, FailuresLeaveDatabaseAndLastSyncUntouched) {
  auto failed_fetch = sync(Json::array(), 500);
  ASSERT_FALSE(failed_fetch.ok());
  EXPECT_EQ(failed_fetch.error(), "API retornou status 500 Internal Server Error");
  EXPECT_EQ(last_sync_at(), "no row");
  EXPECT_EQ(log_, "");

  expect_counts(sync(Json{record("a", "A", "a"), record("b", "B", "b")}), 0, 2, 0);
  const std::string synced_at = last_sync_at();
  const auto before = songs();
  // The catalogue renames a onto b's title and drops b: the rename fails, nothing of the run remains.
  auto renamed = sync(Json{record("c", "Nova", "n"), record("a", "b", "a")});
  ASSERT_FALSE(renamed.ok());
  EXPECT_TRUE(renamed.error().starts_with("Erro ao atualizar song: ")) << renamed.error();
  EXPECT_NE(renamed.error().find("UNIQUE"), std::string::npos) << renamed.error();
  EXPECT_EQ(songs(), before);
  EXPECT_EQ(last_sync_at(), synced_at);
  EXPECT_EQ(log_, "");
  EXPECT_TRUE(sqlite3_get_autocommit(db()));

  // A number no double holds, in a member nothing reads: refused like any body that does not decode.
  api_.answers["/public/zorvanes"] = {
      200, R"([{"id":"z","title":"Z","lyrics":"z","collection_name":"Avulsos","theme_name":"-","rating":1e400}])"};
  auto overflow = sync_songs_cmd(state_, api_.api());
  ASSERT_FALSE(overflow.ok());
  EXPECT_EQ(overflow.error(), "Erro ao deserializar resposta: error decoding response body");
  EXPECT_EQ(songs(), before);
  EXPECT_EQ(last_sync_at(), synced_at);

  // An unlinked song whose override is not an integer cannot be judged: the run fails and rolls back.
  exec_sql(db(), "INSERT INTO songs (title, content, collection_id, override) "
                 "SELECT 'Estranha', 'e', id, 'sim' FROM collections WHERE name = 'Avulsos';");
  auto odd = sync(Json{record("n", "Nova", "n"), record("a", "A", "a"), record("b", "B", "b"),
                       record("e", "estranha", "e")});
  ASSERT_FALSE(odd.ok());
  EXPECT_TRUE(odd.error().starts_with("Erro ao buscar song conflitante: ")) << odd.error();
  EXPECT_EQ(query_text(db(), "SELECT COUNT(*) FROM songs WHERE title = 'Nova'"), "0");
}

}  // namespace
}  // namespace tessivo::sync
