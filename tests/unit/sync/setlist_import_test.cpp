/*
 * Checks how a remote setlist becomes a list of local songs: an item is matched by its API id
 * first, then by title if exactly one unlinked song bears it, and otherwise its title is reported
 * as not found. The fixture fills a migrated database with songs that differ in link, collection
 * and accents. Its import helper queues an answer in the fake API, runs the real command and hands
 * back the result. Later tests lower SQLite's parameter limit or grow the list until the lookups
 * must be split over several statements.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "db/collections.h"
#include "db/statement.h"
#include "sync/setlist_import.h"
#include "unit/api/fake_songs_api.h"
#include "unit/db/db_test_support.h"

namespace tessivo::sync {
namespace {

using tessivo::testing::FakeApi;

class SetlistImport : public ::testing::Test {
 protected:
  // Each song exists for one matching rule: two carry an API id, "Shared" sits in two collections,
  // and "Graça" and "Minha Canção" have accents. Changing a row here shifts the expected lists
  // below.
  void SetUp() override {
    std::filesystem::create_directories(home_.data_dir());
    state_.connection = tessivo::testing::open_migrated_database();
    ASSERT_TRUE(state_.connection);
    for (auto [title, collection, api_id] : std::initializer_list<std::tuple<const char*, const char*, const char*>>{
             {"Linked Title", "Avulsos", "L1"},
             {"Unlinked", "Avulsos", nullptr},
             {"Shared", "Avulsos", nullptr},
             {"Shared", "CIA", nullptr},
             {"Graça", "Avulsos", nullptr},
             {"Hidden", "Avulsos", "H1"},
             {"Minha Canção", "Coletânea", nullptr},
         }) {
      auto collection_id = get_or_create_collection(db(), collection);
      ASSERT_TRUE(collection_id.ok());
      auto done = execute(db(), "INSERT INTO songs (title, content, collection_id, api_id) VALUES (?1, 'letra', ?2, ?3)",
                          std::string_view(title), *collection_id,
                          api_id ? std::optional<std::string>(api_id) : std::nullopt);
      ASSERT_TRUE(done.ok()) << done.error();
    }
  }
  sqlite3* db() { return state_.connection.get(); }
  // The answer is filed under the id as given, while the request carries it percent-encoded, so a
  // test reads the encoded form from the server's seen targets.
  Result<SetlistImportResult> import(const std::string& id, const Json& items, int status = 200) {
    api_.answers["/public/setlists/" + id] = {status, items.dump()};
    return import_setlist(state_, api_.api(), id);
  }
  // Joining the collection to the title tells apart songs that share a title, and keeping the
  // result's order lets tests compare sequence as well as content.
  static std::vector<std::string> titles(const SetlistImportResult& result) {
    std::vector<std::string> out;
    for (const Song& song : result.songs) out.push_back(song.title + "@" + song.collection);
    return out;
  }

  // Members are destroyed in reverse order, so the connection in state_ closes before home_ goes
  // away.
  tessivo::testing::TempDataHome home_;
  DbState state_;
  FakeApi api_;
};

Json item(const std::string& id, const std::string& title) { return Json{{"id", id}, {"title", title}}; }

// Nine items give five songs and four missing titles; the two L1 items and the pair x2 and x6 each
// yield the same song twice.
const Json kSetlist = {
    item("L1", "Different title"),  // the id wins over the title
    item("x1", "Hidden"),           // a linked song is never found by title
    item("x2", "  unlinked "),      // blanks and ASCII case do not matter
    item("x3", "Shared"),           // the same title in two collections is ambiguous
    item("x4", "GRAÇA"),            // an accented capital is not folded by the database
    item("L1", "again"),            // repeated items are kept
    item("x5", " Nada "),           // listed as the setlist gave it
    item("x6", "UNLINKED"),         // same key as x2: one title parameter, same song
    item("x7", "minha canção"),
};

// "GRAÇA" stays unfound although "Graça" is stored, because the capital Ç is not folded, whereas
// "minha canção" differs from the stored title only in ASCII capitals and matches.
TEST_F(SetlistImport, MatchesByIdThenByUnambiguousTitle) {
  auto result = import("culto-1", kSetlist);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(titles(*result), (std::vector<std::string>{"Linked Title@Avulsos", "Unlinked@Avulsos",
                                                       "Linked Title@Avulsos", "Unlinked@Avulsos",
                                                       "Minha Canção@Coletânea"}));
  EXPECT_EQ(result->not_found_titles, (std::vector<std::string>{"Hidden", "Shared", "GRAÇA", " Nada "}));
  Json json = *result;
  // The key order is part of the output: sorted alphabetically, notFoundTitles would come first.
  EXPECT_EQ(json.begin().key(), "songs");
  EXPECT_EQ(json["notFoundTitles"], Json(result->not_found_titles));
  EXPECT_EQ(json["songs"][0]["apiId"], "L1");
  EXPECT_EQ(json["songs"][1]["apiId"], nullptr);
  EXPECT_EQ(api_.server.seen().at(0).api_key, tessivo::testing::kKey);
}

// Both L1 items drop out because their id is already resolved, and "UNLINKED" because "unlinked"
// came first with the same key. Titles are trimmed here since they serve as lookup values, but the
// import result reports " Nada " with its blanks.
TEST_F(SetlistImport, TitleListHasOneTrimmedTitlePerKey) {
  std::vector<api::SetlistItem> items;
  for (const Json& entry : kSetlist) items.push_back({entry["id"], entry["title"]});
  std::unordered_map<std::string, Song> by_api_id{{"L1", Song{}}};
  EXPECT_EQ(items_without_api_match(items, by_api_id),
            (std::vector<std::string>{"Hidden", "unlinked", "Shared", "GRAÇA", "Nada", "minha canção"}));
}

// An empty list is a success with two empty arrays, not an error. A 404 gets its own message,
// other statuses are named by code, and a body of the wrong shape fails as a whole: one item
// without a title refuses the entire setlist.
TEST_F(SetlistImport, EmptySetlistAndFailures) {
  auto empty = import("vazio", Json::array());
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_EQ(to_json(*empty).dump(), R"({"songs":[],"notFoundTitles":[]})");

  EXPECT_EQ(import("sumiu", Json::array(), 404).error(), "Setlist não encontrado");
  EXPECT_EQ(import("caiu", Json::array(), 503).error(), "API retornou status 503 Service Unavailable");
  EXPECT_EQ(import("objeto", Json::object()).error(), "Erro ao deserializar resposta: error decoding response body");
  EXPECT_EQ(import("sem-titulo", Json{Json{{"id", "1"}}}).error(),
            "Erro ao deserializar resposta: error decoding response body");

  // The slash, question mark and hash must be escaped, or they would split the path or start a
  // query or fragment. Encoded, the id stays a single path segment.
  auto odd = import("a/b?c#d ..", Json{item("x2", "Unlinked")});
  ASSERT_TRUE(odd.ok()) << odd.error();
  EXPECT_EQ(titles(*odd), (std::vector<std::string>{"Unlinked@Avulsos"}));
  EXPECT_EQ(api_.server.seen().back().target, "/public/setlists/a%2Fb%3Fc%23d%20..");
}

TEST_F(SetlistImport, ASetlistLongerThanOneStatementsParametersIsMatchedWhole) {
  // 40,000 distinct ids and titles, with the connection held to the parameters older builds of SQLite bind in
  // one statement (this one binds more).
  sqlite3_limit(db(), SQLITE_LIMIT_VARIABLE_NUMBER, 999);
  Json items = Json::array();
  items.push_back(item("x-first", "Unlinked"));
  // The matching items stand at both ends of the list, so a lookup that stopped after its first
  // statement would lose the last two. With 40,002 items left to look up by title, a limit of 999
  // needs dozens of statements.
  for (int i = 0; i < 40000; ++i) items.push_back(item("x" + std::to_string(i), "Ausente " + std::to_string(i)));
  items.push_back(item("L1", "Linked Title"));
  items.push_back(item("x-last", "Minha Canção"));
  auto result = import("maratona", items);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(titles(*result),
            (std::vector<std::string>{"Unlinked@Avulsos", "Linked Title@Avulsos", "Minha Canção@Coletânea"}));
  ASSERT_EQ(result->not_found_titles.size(), 40000u);
  EXPECT_EQ(result->not_found_titles.back(), "Ausente 39999");
}

// More songs than one batch of values holds, each matched in the middle of a batch and at its edges: every one
// found once (a song fetched twice would make its title ambiguous), none left out.
TEST_F(SetlistImport, EveryItemOfAListOfManyBatchesIsFoundOnce) {
  auto collection_id = get_or_create_collection(db(), "Avulsos");
  ASSERT_TRUE(collection_id.ok());
  constexpr int kCount = 1201;
  // The recursive query counts from 0 to 1200, giving 1201 rows, and the UNION ALL uses it twice:
  // 1201 unlinked "Canto" songs and 1201 "Hino" songs linked as h0 to h1200.
  auto done = execute_batch(db(), fmt::format(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < {0} - 1) "
      "INSERT INTO songs (title, content, collection_id, api_id) "
      "SELECT 'Canto ' || i, 'letra', {1}, NULL FROM n UNION ALL SELECT 'Hino ' || i, 'letra', {1}, 'h' || i FROM n",
      kCount, *collection_id).c_str());
  ASSERT_TRUE(done.ok()) << done.error();
  Json items = Json::array();
  std::vector<std::string> expected;
  for (int i = 0; i < kCount; ++i) {
    // Items alternate between the two ways of matching, so the expected order holds only if
    // results are put back in setlist order after the batches. Item h1 must find "Hino 1" and not
    // "Hidden", whose id H1 differs in case.
    items.push_back(item("x" + std::to_string(i), "canto " + std::to_string(i)));
    items.push_back(item("h" + std::to_string(i), "Outro título"));
    expected.push_back(fmt::format("Canto {}@Avulsos", i));
    expected.push_back(fmt::format("Hino {}@Avulsos", i));
  }
  auto result = import("longa", items);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->not_found_titles, std::vector<std::string>{});
  EXPECT_EQ(titles(*result), expected);
}

}  // namespace
}  // namespace tessivo::sync
