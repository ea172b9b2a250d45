// The search against the statements it replaced, over generated libraries and queries: every page and total
// must be the same. The earlier statements (bench/search_reference.h) run on a copy of the library in its
// earlier form (no search indexes, the FTS index without prefixes), with the query read, the exact title
// normalised and the titles ordered by the test's own plain rules (unit/db/search_oracle.h), not the
// program's, so that a fault in the program's text rules shows as a difference.
#include <charconv>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "bench/library_gen.h"
#include "bench/search_reference.h"
#include "db/search.h"
#include "db/search_rank.h"
#include "db/title_order.h"
#include "unit/db/db_test_support.h"
#include "unit/db/search_oracle.h"

namespace tessivo::testing {
namespace {

using namespace reference;

struct ExtraSong {
  const char* collection;
  std::optional<std::int64_t> number;
  const char* title;
  const char* content;
};

// Ties on every key but the id (the same title under NOCASE, written first in lower case), on the score
// with different numbers, on score and number with different titles, and songs of no number.
const ExtraSong kTies[] = {
    {"Cantor Cristão", 9000, "tie alpha", "tiezz palavra"},
    {"Harpa Cristã", 9000, "Tie Alpha", "tiezz palavra"},
    {"Harpa Cristã", 9001, "Tie Gamma", "tiezz palavra"},
    {"Cantor Cristão", 8999, "Tie Delta", "tiezz palavra"},
    {"Avulsos", std::nullopt, "Tie Beta", "tiezz palavra"},
    {"Cantor Cristão", std::nullopt, "TIE BETA", "tiezz palavra"},
    {"Harpa Cristã", 9002, "Tie Zeta", "tiezz palavra"},
    {"Cantor Cristão", 9002, "tie epsilon", "tiezz palavra"},
    {"Avulsos", 0, "Zero", "tiezz número zero"},
    {"Avulsos", 1234567890123456789, "Muito Grande", "tiezz número grande"},
    {"Avulsos", 120000000000000, "Grande Demais", "tiezz"},
    {"Avulsos", 99999999999999, "Quase Grande", "tiezz"},
    // Titles a reader finds with their letters, not after Z; one the other's beginning.
    {"Avulsos", std::nullopt, "ZACARIAS", "tiezz ordem"},
    {"Avulsos", std::nullopt, "Ó PAI", "tiezz ordem"},
    {"Avulsos", std::nullopt, "ESTER", "tiezz ordem"},
    {"Avulsos", std::nullopt, "Éster", "tiezz ordem"},
    {"Avulsos", std::nullopt, "ÉDEN", "tiezz ordem"},
    {"Avulsos", std::nullopt, "OSÉIAS", "tiezz ordem"},
    {"Avulsos", std::nullopt, "ÁGUIA", "tiezz ordem"},
    {"Avulsos", std::nullopt, "Candeia!", "tiezz ordem"},
    {"Avulsos", std::nullopt, "Candeia", "tiezz ordem"},
};

void add_song(sqlite3* db, std::string_view collection, std::optional<std::int64_t> number, std::string_view title,
              std::string_view content) {
  auto made = execute(db, "INSERT OR IGNORE INTO collections (name) VALUES (?1)", collection);
  ASSERT_TRUE(made) << made.error();
  auto added = execute(db,
                       "INSERT INTO songs (title, content, collection_id, number, theme_name) "
                       "VALUES (?1, ?2, (SELECT id FROM collections WHERE name = ?3), ?4, 'Louvor')",
                       title, content, collection, number);
  ASSERT_TRUE(added) << added.error() << " " << title;
}

class SearchAgainstEarlierStatements : public MigratedDatabase {
 protected:
  void SetUp() override {
    MigratedDatabase::SetUp();
    ASSERT_NO_FATAL_FAILURE(load_library(1200, 7));
  }

  // A generated library and the songs that tie, in place of the songs there were.
  void load_library(size_t size, std::uint64_t seed) {
    exec_sql(db(), "BEGIN; DELETE FROM songs; DELETE FROM collections;");
    songs_ = bench::generate_library(size, seed);
    for (const auto& song : songs_) {
      ASSERT_NO_FATAL_FAILURE(add_song(db(), song.collection, song.number, song.title, song.content));
    }
    for (const auto& song : kTies) {
      ASSERT_NO_FATAL_FAILURE(add_song(db(), song.collection, song.number, song.title, song.content));
    }
    exec_sql(db(), "COMMIT");
    make_earlier_copy();
  }

  void make_earlier_copy() {
    const std::string path = (home_.root() / "earlier.db").string();
    earlier_.reset();
    fs::remove(path);
    exec_sql(db(), fmt::format("VACUUM INTO '{}'", path).c_str());
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    earlier_.reset(raw);
    // The schema names the program's collation; the statements order by the test's own.
    ASSERT_TRUE(register_title_collation(earlier()));
    ASSERT_TRUE(oracle::register_rules(earlier()));
    // Mapped as the program maps its own, so the thousands of pages compared are not read call by call.
    exec_sql(earlier(), "PRAGMA mmap_size = 268435456");
    exec_sql(earlier(), kEarlierForm);
  }

  sqlite3* earlier() { return earlier_.get(); }

  // The ids and the total, short enough to read in a failure; the whole songs are compared apart.
  static std::string shown(const Result<SongSearchPage>& page) {
    if (!page) return "error: " + page.error();
    std::string ids;
    for (const auto& song : page->songs) ids += std::to_string(song.id) + " ";
    return fmt::format("[{}] total {}", ids, page->total_count);
  }

  // One page of both; answers the earlier total (0 on error).
  std::int64_t expect_same(std::string_view query, std::string_view category, std::uint32_t limit,
                           std::uint32_t offset) {
    auto before = reference_page(earlier(), oracle::prepare(query), category, limit, offset, oracle::kRules);
    auto now = search_songs_page(db(), query, category, limit, offset);
    EXPECT_EQ(shown(now), shown(before)) << "query '" << query << "' in '" << category << "' limit " << limit
                                         << " offset " << offset;
    if (before && now) {
      EXPECT_EQ(Json(*now), Json(*before));
    }
    EXPECT_EQ(sqlite3_get_autocommit(db()), 1) << "read transaction left open";
    return before ? before->total_count : 0;
  }

  // Every page of 100, then the edges of paging.
  void expect_same_everywhere(std::string_view query, std::string_view category) {
    const std::int64_t total = expect_same(query, category, 100, 0);
    for (std::int64_t offset = 100; offset < total; offset += 100) {
      expect_same(query, category, 100, static_cast<std::uint32_t>(offset));
    }
    const auto middle = static_cast<std::uint32_t>(total / 2);
    const auto past_end = static_cast<std::uint32_t>(total + 5);
    for (std::uint32_t limit : {0u, 1u, 7u}) {
      for (std::uint32_t offset : {0u, middle, past_end}) expect_same(query, category, limit, offset);
    }
  }

  Connection earlier_;
  std::vector<bench::GeneratedSong> songs_;
};

// Queries as an operator types them, made from the library's own titles, words and numbers: as printed,
// plainly, between blanks, with FTS5 syntax characters, among stop words, as prefixes, two lyric words, by
// number.
std::vector<std::string> generated_queries(const std::vector<bench::GeneratedSong>& songs, std::uint64_t seed,
                                           size_t count) {
  bench::SplitMix64 rng(seed);
  const char* const blanks[] = {" ", "\u00A0", "\t", "\u3000", "  "};
  const char* const syntax[] = {"*", "\"", "(", ")", ":", "^", "{", "}", "\\"};
  const char* const stops[] = {"o", "de", "À", "É", "Da", "PARA", "e", "às"};
  auto one = [&](const auto& list) { return std::string(list[rng.below(std::size(list))]); };
  auto song = [&]() -> const bench::GeneratedSong& { return songs[rng.below(songs.size())]; };
  auto accented_title = [&] {
    for (int tries = 0; tries < 100; ++tries) {
      const std::string& title = song().title;
      if (oracle::normalize(title).size() < title.size() - 1) return title;
    }
    return song().title;
  };
  auto word_of = [&](const std::string& text) {
    const auto words = oracle::split(text);
    return words[rng.below(words.size())];
  };
  // The first n code points.
  auto cut = [](const std::string& word, size_t n) {
    std::string out;
    for (const auto& unit : oracle::decode(word)) {
      if (n-- == 0) break;
      out += unit.bytes;
    }
    return out;
  };
  std::vector<std::string> queries;
  for (size_t i = 0; i < count; ++i) {
    switch (i % 10) {
      case 0: queries.push_back(song().title); break;
      case 1: queries.push_back(oracle::normalize(accented_title())); break;
      case 2: queries.push_back(one(blanks) + song().title + one(blanks)); break;
      case 3: {
        const std::string word = word_of(accented_title());
        const size_t at = rng.below(oracle::decode(word).size() + 1);
        const std::string head = cut(word, at);
        queries.push_back(head + one(syntax) + word.substr(head.size()));
        break;
      }
      case 4: queries.push_back(one(stops) + one(blanks) + word_of(song().title)); break;
      case 5: queries.push_back(cut(word_of(accented_title()), 1 + rng.below(3))); break;
      case 6: queries.push_back(word_of(song().content) + one(blanks) + word_of(song().content)); break;
      case 7: {
        std::string digits;
        while (digits.empty()) {
          const auto& s = song();
          if (s.number) digits = cut(std::to_string(*s.number), 1 + rng.below(4));
        }
        queries.push_back(rng.chance(0.5) ? one(blanks) + digits : digits + one(blanks));
        break;
      }
      case 8: queries.push_back(one(stops) + one(blanks) + one(stops)); break;
      default: {
        std::string upper = oracle::normalize(word_of(song().title));
        for (char& ch : upper) ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
        queries.push_back(upper);
      }
    }
  }
  return queries;
}

// Libraries of other seeds and sizes, each with its own generated queries, in every collection and on
// pages beyond the first.
TEST_F(SearchAgainstEarlierStatements, GeneratedLibrariesAndQueries) {
  struct Library {
    size_t size;
    std::uint64_t seed;
  } libraries[] = {{1200, 7}, {300, 11}, {2500, 29}};
  for (const auto& lib : libraries) {
    if (lib.seed != 7) {
      ASSERT_NO_FATAL_FAILURE(load_library(lib.size, lib.seed));
    }
    bench::SplitMix64 rng(lib.seed * 31 + 1);
    for (const std::string& query : generated_queries(songs_, lib.seed, 80)) {
      const std::string category = rng.chance(0.5) ? "Todas" : std::string(bench::kCollections[rng.below(3)]);
      SCOPED_TRACE(fmt::format("library {} of seed {}: query '{}' in {}", lib.size, lib.seed, query, category));
      const std::int64_t total = expect_same(query, category, 100, 0);
      if (total > 100) expect_same(query, category, 100, static_cast<std::uint32_t>(100 * (1 + rng.below(total / 100))));
      expect_same(query, category, 7, static_cast<std::uint32_t>(total / 2));
    }
  }
}

// One test per category, so that no single test holds the whole comparison on a busy machine.
const char* const kCategories[] = {"Todas", "Harpa Cristã", "Avulsos", "Hinário Novo", "avulsos"};

class SearchAgainstEarlierStatementsIn : public SearchAgainstEarlierStatements,
                                         public ::testing::WithParamInterface<int> {};

TEST_P(SearchAgainstEarlierStatementsIn, EveryModeAndPage) {
  // A title of the library with accents and punctuation, typed as printed and typed plainly.
  const std::string title = query_text(db(),
                                       "SELECT title FROM songs WHERE (title LIKE '%!' OR title LIKE '%?') "
                                       "AND length(title) < length(CAST(title AS BLOB)) AND title LIKE '% % %' "
                                       "ORDER BY id LIMIT 1");
  ASSERT_NE(title, "no row");
  const std::string plain = oracle::normalize(title);
  const std::string queries[] = {
      "", "  \t ", "12", "1", "0", "7", "012", "9000", "99999999999999", "1234567890123456789012345",
      "senhor", "SENHOR deus", "s", "sa", "tamborim", "tiezz", "tie alpha", title, plain, "de a", "o é",
      "\"()*:\\^{}", "graça", "GRACA", "santo santo", "12a", "+12", "Santo é o Senhor", std::string("santo\0", 6),
      "\xc2\x80", "fé luz", "zzzz", "gra\xc3", "jesus cristo", "rei-jesus", "santo, santo", "glória ao senhor",
  };
  const char* category = kCategories[GetParam()];
  for (const std::string& query : queries) {
    SCOPED_TRACE("query '" + query + "' in " + category);
    expect_same_everywhere(query, category);
  }
}

std::string category_name(const ::testing::TestParamInfo<int>& info) {
  static const char* const names[] = {"Todas", "Harpa", "Avulsos", "Unknown", "LowerCase"};
  return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Categories, SearchAgainstEarlierStatementsIn, ::testing::Range(0, 5), category_name);

// Values no program writes but a damaged or hand-edited file may hold: the digits are matched on the
// number's text as before, such values are ordered as before, and reading such a song fails the page
// as before.
TEST_F(SearchAgainstEarlierStatements, NumbersStoredAsOtherTypes) {
  exec_sql(db(), "INSERT INTO collections (name) VALUES ('Estranhos');"
                 "INSERT INTO songs (title, content, collection_id, number) SELECT column1, 'x senhor', "
                 "(SELECT id FROM collections WHERE name = 'Estranhos'), column2 FROM (VALUES "
                 "('real', 12.5), ('quase 130', 129.99999999999997), ('texto', '12abc'), ('minúsculo', 0.00001), "
                 "('quase 1e14', 99999999999999.99), ('negativo', -12), ('blob', x'3132'), ('enorme', 1e20), "
                 "('nul' || char(0) || 'x', 7), ('nul', 7))");
  make_earlier_copy();
  // "x" searches the lyrics of every one of them by full text, "senhor" those and a thousand more.
  for (const char* query :
       {"1", "12", "13", "129", "130", "0", "9", "99999999999999", "100000000000000", "2", "x", "senhor"}) {
    SCOPED_TRACE(query);
    for (const char* category : {"Todas", "Estranhos"}) {
      for (std::uint32_t offset : {0u, 1u, 50u, 5000u}) {
        for (std::uint32_t limit : {1u, 100u, 6000u}) expect_same(query, category, limit, offset);
      }
    }
  }
}

TEST_F(SearchAgainstEarlierStatements, RankFunctionsAgreeWithFts5) {
  ASSERT_TRUE(register_rank_functions(db()));
  auto stmt = prepare_statement(db(),
                                "SELECT bm25(songs_fts, 25.0, 1.0), song_bm25(songs_fts, d.sz), "
                                "song_title_holds_all(songs_fts), "
                                "songs_fts.rowid IN (SELECT rowid FROM songs_fts WHERE songs_fts MATCH ?2) "
                                "FROM songs_fts LEFT JOIN songs_fts_docsize d ON d.id = songs_fts.rowid "
                                "WHERE songs_fts MATCH ?1");
  ASSERT_TRUE(stmt) << stmt.error();
  int title_rows = 0;
  for (const std::string match : {"\"senhor\"*", "\"s\"*", "\"senhor\"* \"deus\"*", "\"tamborim\"*", "\"tiezz\"*",
                                  "\"gra\"* \"fe\"* \"luz\"*", "\"jesus\"* \"cristo\"*", "\"rei-jesus\"*",
                                  "\"santo,\"* \"santo\"*"}) {
    const std::string in_title = "title: (" + match + ")";
    sqlite3_reset(stmt->get());
    ASSERT_TRUE(bind_all(db(), stmt->get(), std::string_view(match), std::string_view(in_title)));
    int rows = 0;
    while (*step_row(db(), stmt->get())) {
      const double builtin = sqlite3_column_double(stmt->get(), 0);
      const double ours = sqlite3_column_double(stmt->get(), 1);
      ASSERT_EQ(std::memcmp(&builtin, &ours, sizeof builtin), 0) << match << ": " << builtin << " " << ours;
      ASSERT_EQ(sqlite3_column_int(stmt->get(), 2), sqlite3_column_int(stmt->get(), 3)) << match;
      title_rows += sqlite3_column_int(stmt->get(), 2);
      ++rows;
    }
    EXPECT_GT(rows, 0) << match;
  }
  EXPECT_GT(title_rows, 100) << "the queries hold titles";
  // A missing size record is a damaged index, not a score of zero.
  exec_sql(db(), "DELETE FROM songs_fts_docsize WHERE id = (SELECT MIN(id) FROM songs)");
  auto page = search_songs_page(db(), "senhor", "Todas", 100, 0);
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().rfind("Erro ao ler resultado: ", 0), 0u) << page.error();
}

}  // namespace
}  // namespace tessivo::testing
