/*
 * Checks search_songs_page against answers worked out by hand, over a library of 17 songs,
 * together with the SQL functions the search relies on. The fixture fills the library before each
 * test through plain inserts; a test then searches it and compares the titles, their order and the
 * total. Some tests first damage a row, rename a table or hold a statement open, and check that
 * the search answers with the right error text. The last tests call the normalising functions
 * directly from SQL, so they register them first.
 */
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "unit/db/db_test_support.h"
#include "db/search.h"

namespace tessivo::testing {
namespace {

using Titles = std::vector<std::string>;

// One row of the library. Expected pages are written as titles alone, so each title must stay
// unique for a failure to point at one song.
struct FixtureSong {
  const char* collection;
  // std::nullopt is a song of no number: it is listed after the numbered ones, by title, and
  // digits never find it.
  std::optional<std::int64_t> number;
  const char* title;
  const char* content;
};

// Small enough to rank by hand: each row is here for one rule of the search.
const FixtureSong kLibrary[] = {
    {"Harpa Cristã", 12, "Santo é o Senhor", "Cantai ao Rei, aleluia"},
    {"Harpa Cristã", 120, "Senhor Santo", "Santo santo santo Senhor, santo Senhor"},
    {"Harpa Cristã", 125, "Graça Sublime", "Maravilhosa graça"},
    {"Harpa Cristã", 1200, "Santo, Santo!", "Glória ao Rei"},
    {"Harpa Cristã", 3, "Graça", "Salmo 12a e a paz"},
    {"Harpa Cristã", 112, "Rocha Eterna", "Senhor, és a rocha; santo é teu nome"},
    {"Cantor Cristão", 12, "Ó Deus Fiel", "Deus fiel, salmo 12"},
    {"Cantor Cristão", 5, "Água Viva", "Fonte de vida"},
    {"Cantor Cristão", 7, "Santo Santo Santo", "Santo santo santo, Deus Todo-Poderoso"},
    {"Cantor Cristão", std::nullopt, "Aleluia", "aleluia aleluia"},
    {"Avulsos", std::nullopt, "Cordeiro", "Digno é o Cordeiro"},
    {"Avulsos", std::nullopt, "bendito", "Bendito seja o nome"},
    {"Avulsos", std::nullopt, "Graça, Graça!", "Graça de Deus"},
    {"Avulsos", std::nullopt, "Ó Pai", "Pai nosso"},
    {"Avulsos", std::nullopt, "Éden", "Jardim florido"},
    {"Avulsos", std::nullopt, "Luz!", "Luz do mundo"},
    {"Avulsos", std::nullopt, "Luz", "Luz do mundo"},
};

// The collection insert ignores a name already there, so songs can share one and the subselect
// finds its id. ASSERT_TRUE only leaves this function, so callers must wrap the call to stop on a
// failure.
void add_fixture_song(sqlite3* db, const FixtureSong& song) {
  auto made = execute(db, "INSERT OR IGNORE INTO collections (name) VALUES (?1)", std::string_view(song.collection));
  ASSERT_TRUE(made) << made.error();
  auto added = execute(db,
                       "INSERT INTO songs (title, content, collection_id, number) "
                       "VALUES (?1, ?2, (SELECT id FROM collections WHERE name = ?3), ?4)",
                       std::string_view(song.title), std::string_view(song.content),
                       std::string_view(song.collection), song.number);
  ASSERT_TRUE(added) << added.error();
}

// GoogleTest builds a new fixture and runs SetUp for each test, which is why tests may corrupt
// rows or rename tables while others still expect 17 sound songs.
class SongSearch : public MigratedDatabase {
 protected:
  void SetUp() override {
    MigratedDatabase::SetUp();
    // Rows go in by array order, so "Luz!" gets a lower id than "Luz". The "luz" case expects the
    // opposite order, which shows that the title decides and not the id.
    for (const auto& song : kLibrary) ASSERT_NO_FATAL_FAILURE(add_fixture_song(db(), song));
  }

  // Keeps the order of the page, so comparing the result checks the ranking as well as which songs
  // were found.
  static Titles titles(const SongSearchPage& page) {
    Titles out;
    for (const auto& song : page.songs) out.push_back(song.title);
    return out;
  }
};

// Accented titles stand with their letters: Ó Deus Fiel before Santo é o Senhor (both 12), Éden after
// Cordeiro, Ó Pai after Luz!.
const Titles kAllListed = {"Graça",        "Água Viva",    "Santo Santo Santo", "Ó Deus Fiel", "Santo é o Senhor",
                           "Rocha Eterna", "Senhor Santo", "Graça Sublime",     "Santo, Santo!", "Aleluia",
                           "bendito",      "Cordeiro",     "Éden",              "Graça, Graça!", "Luz",
                           "Luz!",         "Ó Pai"};

// An empty page means different totals by mode. Listing and number search answer 0 when no row is
// on the page: a blank query at offset 17 gives 0, though 17 songs exist. Full text still counts
// every match: "graca" at offset 3 gives no songs and total 3.
TEST_F(SongSearch, PagesOfEveryModeInRankOrder) {
  const std::string nbsp = "\u00A0";
  struct Case {
    // The text picks the mode. Blanks or FTS5 syntax characters alone list the collection, and
    // digits alone, even between no-break spaces, match the start of the number. Anything else is
    // full text with prefix terms: "+12" finds "12a" and "12" in the lyrics, but not Santo é o
    // Senhor, whose number is 12.
    std::string query;
    std::string category;
    // The offset counts songs in rank order, before the limit. With limit 3 and offset 2 the
    // listing skips numbers 3 and 5 and shows 7, 12 and 12.
    std::uint32_t limit;
    std::uint32_t offset;
    Titles titles;
    std::int64_t total;
  } cases[] = {
      // List mode: numbered songs by number, then the rest by title in the Portuguese order.
      {"", "Todas", 100, 0, kAllListed, 17},
      {"  \t", "Avulsos", 100, 0, {"bendito", "Cordeiro", "Éden", "Graça, Graça!", "Luz", "Luz!", "Ó Pai"}, 7},
      {"", "Todas", 3, 2, {"Santo Santo Santo", "Ó Deus Fiel", "Santo é o Senhor"}, 17},
      {"\"()*:\\^{} ", "Todas", 100, 0, kAllListed, 17},
      {"", "Todas", 100, 17, {}, 0},
      {"", "Todas", 0, 0, {}, 0},
      {"", "Hinário Novo", 100, 0, {}, 0},
      {"", "avulsos", 100, 0, {}, 0},
      // Number mode: digits match as a prefix of the number, the exact number first.
      {"12", "Todas", 100, 0, {"Ó Deus Fiel", "Santo é o Senhor", "Senhor Santo", "Graça Sublime", "Santo, Santo!"}, 5},
      {"12", "Harpa Cristã", 100, 0, {"Santo é o Senhor", "Senhor Santo", "Graça Sublime", "Santo, Santo!"}, 4},
      {"1", "Todas", 100, 0,
       {"Ó Deus Fiel", "Santo é o Senhor", "Rocha Eterna", "Senhor Santo", "Graça Sublime", "Santo, Santo!"}, 6},
      {nbsp + "12" + nbsp, "Todas", 2, 0, {"Ó Deus Fiel", "Santo é o Senhor"}, 5},
      {"012", "Todas", 100, 0, {}, 0},
      {"1234567890123456789012345", "Todas", 100, 0, {}, 0},
      {"12", "Todas", 100, 5, {}, 0},
      {"12", "Todas", 0, 0, {}, 0},
      {"12", "Hinário Novo", 100, 0, {}, 0},
      // Not only digits: full text.
      {"12a", "Todas", 100, 0, {"Graça"}, 1},
      {"+12", "Todas", 100, 0, {"Graça", "Ó Deus Fiel"}, 2},
      // Stop words only: every word is searched.
      {"de a", "Todas", 100, 0, {"Água Viva"}, 1},
      // Stop words leave the terms, yet the whole typed text decides the exact-title tier.
      {"Santo é o Senhor", "Todas", 100, 0, {"Santo é o Senhor", "Senhor Santo", "Rocha Eterna"}, 3},
      {"\"Santo\" é o (Senhor)", "Todas", 100, 0, {"Santo é o Senhor", "Senhor Santo", "Rocha Eterna"}, 3},
      {"santo santo", "Todas", 100, 0,
       {"Santo, Santo!", "Santo Santo Santo", "Senhor Santo", "Santo é o Senhor", "Rocha Eterna"}, 5},
      {"graca", "Todas", 100, 0, {"Graça", "Graça, Graça!", "Graça Sublime"}, 3},
      {nbsp + "graca" + nbsp, "Todas", 100, 0, {"Graça", "Graça, Graça!", "Graça Sublime"}, 3},
      {"graca", "Harpa Cristã", 100, 0, {"Graça", "Graça Sublime"}, 2},
      {"graca", "Hinário Novo", 100, 0, {}, 0},
      {"graca", "Todas", 2, 1, {"Graça, Graça!", "Graça Sublime"}, 3},
      // Equal on every key but the title, one title the other's beginning: the shorter first, whatever the ids.
      {"luz", "Todas", 100, 0, {"Luz", "Luz!"}, 2},
      // Past the end, the full-text total still counts every match.
      {"graca", "Todas", 100, 3, {}, 3},
      {"graca", "Todas", 0, 0, {}, 3},
  };
  for (const auto& c : cases) {
    // All cases share one loop body, so the trace is what tells which of them failed.
    SCOPED_TRACE("query '" + c.query + "' in '" + c.category + "' limit " + std::to_string(c.limit) + " offset " +
                 std::to_string(c.offset));
    auto page = search_songs_page(db(), c.query, c.category, c.limit, c.offset);
    // Must be an ASSERT: the page is dereferenced just below, and an error holds none.
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(titles(*page), c.titles);
    EXPECT_EQ(page->total_count, c.total);
  }
}

TEST_F(SongSearch, PageSerialisesSongsThenTotal) {
  // Only one song has this word in its title or lyrics, so element 0 below can be no other.
  auto page = search_songs_page(db(), "cordeiro", "Todas", 100, 0);
  ASSERT_TRUE(page) << page.error();
  const Json json = *page;
  ASSERT_EQ(json.size(), 2u);
  EXPECT_EQ(json.begin().key(), "songs");
  EXPECT_EQ(json["total_count"], 1);
  ASSERT_EQ(json["songs"].size(), 1u);
  EXPECT_EQ(json["songs"][0]["title"], "Cordeiro");
  EXPECT_EQ(json["songs"][0]["collection"], "Avulsos");
}

// Each text is tried both as the query and as the category, since both come from outside the SQL
// and must reach it as values.
TEST_F(SongSearch, QueryTextIsNeverSql) {
  const char* hostile[] = {"'; DROP TABLE songs; --", "santo' OR '1'='1", "1' OR 1=1 --", "title: NEAR(santo senhor)",
                           "santo OR graca", "NOT santo", "santo -senhor"};
  for (const char* q : hostile) {
    auto page = search_songs_page(db(), q, "Todas", 100, 0);
    EXPECT_TRUE(page) << q << ": " << page.error();
    auto page_in = search_songs_page(db(), "", q, 100, 0);
    ASSERT_TRUE(page_in) << page_in.error();
    // None of these texts names a collection, so the listing must be empty. Spliced into the
    // statement, a text such as santo' OR '1'='1 could match every row instead.
    EXPECT_EQ(page_in->total_count, 0) << q;
  }
  // FTS5 operators are searched as words: "OR" is no alternative.
  auto either = search_songs_page(db(), "santo OR graca", "Todas", 100, 0);
  ASSERT_TRUE(either);
  EXPECT_EQ(either->total_count, 0);
  // The full count shows that no text dropped the table or deleted from it.
  EXPECT_EQ(query_text(db(), "SELECT COUNT(*) FROM songs"), "17");
}

// The s suffix keeps the NUL inside the string, where a plain literal would end at it. The literal
// is split after \x7f because "ca" would otherwise be read as more hex digits.
TEST_F(SongSearch, ControlCharactersInTheQueryAreDropped) {
  using namespace std::string_literals;
  // A NUL used to end the FTS5 query text inside its phrase ("unterminated string").
  for (const std::string& query : {"graca\0"s, "\x01gra\x7f""ca"s, "graca\u0085"s, "\u009fgraca"s}) {
    auto page = search_songs_page(db(), query, "Todas", 100, 0);
    ASSERT_TRUE(page) << page.error();
    Titles found = titles(*page);
    // Sorted by bytes, so only the set of songs is checked here, not the rank. A space sorts
    // before a comma, which puts "Graça Sublime" ahead of "Graça, Graça!".
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (Titles{"Graça", "Graça Sublime", "Graça, Graça!"}));
    EXPECT_EQ(page->total_count, 3);
  }
  // Only control characters: the collection is listed, as for a blank query.
  auto listed = search_songs_page(db(), "\0\x02\u0080"s, "Todas", 100, 0);
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(titles(*listed), kAllListed);
}

TEST_F(SongSearch, RowsThatCannotBeReadFailTheSearch) {
  // A title stored as a blob, and one that is not UTF-8: pt_normalize refuses both during the page query.
  exec_sql(db(), "UPDATE songs SET title = CAST('Cordeiro' AS BLOB) WHERE title = 'Cordeiro'");
  auto blob = search_songs_page(db(), "cordeiro", "Todas", 100, 0);
  ASSERT_FALSE(blob);
  EXPECT_EQ(blob.error(), "Erro ao ler resultado: pt_normalize: o argumento não é texto");

  // CAST to TEXT does not check the bytes, so SQLite stores the ff at the end, which can never
  // occur in UTF-8.
  exec_sql(db(), "UPDATE songs SET title = CAST(x'416c656c756961ff' AS TEXT) WHERE title = 'Aleluia'");
  auto broken = search_songs_page(db(), "aleluia", "Todas", 100, 0);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "Erro ao ler resultado: pt_normalize: o argumento não é UTF-8 válido");

  // A number stored as text cannot be read as one.
  exec_sql(db(), "UPDATE songs SET number = 'doze' WHERE title = 'Água Viva'");
  // A blank query lists the collection, so the rows are read without any number or full-text
  // match. Only the start of the message is compared.
  auto listed = search_songs_page(db(), "", "Cantor Cristão", 100, 0);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().rfind("Erro ao ler resultado: ", 0), 0u) << listed.error();
}

// The three queries reach the three modes, each with its own message. In full text the count is
// the first step to fail, so its error is the one reported.
TEST_F(SongSearch, StatementFailuresNameTheirStep) {
  exec_sql(db(), "ALTER TABLE collections RENAME TO old_collections");
  struct Case {
    const char* query;
    const char* error;
  } cases[] = {
      {"", "Erro ao preparar listagem: no such table: collections"},
      {"12", "Erro ao preparar busca por número: no such table: collections"},
      {"santo", "Erro ao contar resultados: no such table: collections"},
  };
  for (const auto& c : cases) {
    auto page = search_songs_page(db(), c.query, "Todas", 100, 0);
    ASSERT_FALSE(page) << c.query;
    EXPECT_EQ(page.error(), c.error);
  }
}

TEST_F(SongSearch, RegistrationRefusedWhileAStatementRuns) {
  // This first search succeeds with nothing running, so the refusal below can only come from the
  // open statement.
  ASSERT_TRUE(search_songs_page(db(), "santo", "Todas", 100, 0));
  // SQLite will not replace a function while another statement of the connection is half-way through.
  auto running = prepare_statement(db(), "SELECT id FROM songs");
  ASSERT_TRUE(running);
  // One step returns a row and leaves the statement active; merely preparing it would not block
  // the registration.
  ASSERT_TRUE(*step_row(db(), running->get()));
  auto page = search_songs_page(db(), "santo", "Todas", 100, 0);
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().rfind("Erro ao registrar pt_normalize: ", 0), 0u) << page.error();
  running->reset();
  // SQLite answers 1 only outside an explicit transaction. An error path that skipped its rollback
  // would leave 0 here, and the next BEGIN on this connection would fail.
  EXPECT_EQ(sqlite3_get_autocommit(db()), 1) << "the search left its read transaction open";
}

// pt_title_equals takes the title as stored and the query already normalised. It must agree with
// normalising both and comparing, for equal and unequal pairs alike.
TEST_F(SongSearch, TitleEqualsIsPtNormalizeOfTheTitle) {
  ASSERT_TRUE(register_pt_normalize(db()));
  ASSERT_TRUE(register_rank_functions(db()));
  // Letters that lower-case or fold to ASCII, punctuation the fold removes, blanks it collapses.
  const char* texts[] = {"Água Viva", "agua viva", "\u212Aelvin", "kelvin", "\u0130stanbul", "i\u0307stanbul",
                         "Todo-Poderoso", "todopoderoso", "A.B.C", "abc", "  Santo,  Santo! ", "santo santo",
                         "Ação", "acao", "ÆON", "æon", "12a", "", " "};
  // Every text is paired with every other and with itself, 361 pairs. They are pasted between SQL
  // quotes, so a text added here must not contain an apostrophe.
  for (const char* title : texts) {
    for (const char* query : texts) {
      const std::string sql = fmt::format("SELECT pt_title_equals('{0}', pt_normalize('{1}')) = "
                                          "(pt_normalize('{0}') = pt_normalize('{1}'))",
                                          title, query);
      EXPECT_EQ(query_text(db(), sql), "1") << "'" << title << "' '" << query << "'";
    }
  }
  // Errors carry the name pt_normalize even when raised through pt_title_equals. Invalid UTF-8 is
  // refused even against an empty query.
  EXPECT_EQ(query_text(db(), "SELECT pt_title_equals(x'41', 'a')"), "error: pt_normalize: o argumento não é texto");
  EXPECT_EQ(query_text(db(), "SELECT pt_title_equals(CAST(x'c3' AS TEXT), '')"),
            "error: pt_normalize: o argumento não é UTF-8 válido");
}

TEST_F(SongSearch, PtNormalizeFunctionAcceptsOnlyValidText) {
  ASSERT_TRUE(register_pt_normalize(db()));
  ASSERT_TRUE(register_pt_normalize(db()));  // registering again replaces it
  // The comma and exclamation mark go, the no-break space and the blank after it become one space,
  // the ends are trimmed and the letters lowered.
  EXPECT_EQ(query_text(db(), "SELECT pt_normalize('  Santo,\u00A0 SANTO! ')"), "santo santo");
  EXPECT_EQ(query_text(db(), "SELECT pt_normalize('')"), "");
  // NULL is an error here, not passed through as NULL, and the number 12 below is refused, not
  // converted to text.
  EXPECT_EQ(query_text(db(), "SELECT pt_normalize(NULL)"), "error: pt_normalize: o argumento não é texto");
  EXPECT_EQ(query_text(db(), "SELECT pt_normalize(12)"), "error: pt_normalize: o argumento não é texto");
  EXPECT_EQ(query_text(db(), "SELECT pt_normalize(x'41')"), "error: pt_normalize: o argumento não é texto");
  // c3 opens a two-byte sequence whose second byte is absent, so the text is cut short.
  EXPECT_EQ(query_text(db(), "SELECT pt_normalize(CAST(x'c3' AS TEXT))"),
            "error: pt_normalize: o argumento não é UTF-8 válido");
}

}  // namespace
}  // namespace tessivo::testing
