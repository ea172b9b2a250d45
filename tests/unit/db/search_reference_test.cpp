// The search against the statements it replaced: every page and total must be the same. The earlier
// statements are kept here, word for word, and run on a copy of the library in its earlier form (no search
// indexes, the FTS index without prefixes), so the order of ties is the one the earlier program gave.
#include <charconv>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "bench/library_gen.h"
#include "db/search.h"
#include "db/search_text.h"
#include "unit/db/db_test_support.h"

namespace tessivo::testing {
namespace {

// ---- the earlier statements ----

constexpr int kCountColumn = 11;

std::string reference_list_sql() {
  return fmt::format(
      "SELECT {}, COUNT(*) OVER() as total_count FROM {} WHERE (c.name = ?1 OR ?1 = 'Todas') "
      "ORDER BY s.number IS NULL, s.number ASC, s.title ASC LIMIT ?2 OFFSET ?3",
      kSongColumns, kSongsJoinCollections);
}

std::string reference_number_sql() {
  return fmt::format(
      "SELECT {}, COUNT(*) OVER() as total_count FROM {} "
      "WHERE CAST(s.number AS TEXT) LIKE ?1||'%' AND (c.name = ?2 OR ?2 = 'Todas') "
      "ORDER BY (s.number = ?3) DESC, s.number ASC, s.title ASC LIMIT ?4 OFFSET ?5",
      kSongColumns, kSongsJoinCollections);
}

constexpr const char* kReferenceCountSql =
    "SELECT COUNT(*) FROM songs_fts fts JOIN songs s ON fts.rowid = s.id "
    "JOIN collections c ON s.collection_id = c.id WHERE songs_fts MATCH ?1 AND (c.name = ?2 OR ?2 = 'Todas')";

std::string reference_page_sql() {
  return fmt::format(
      "WITH title_matches AS (SELECT rowid FROM songs_fts WHERE songs_fts MATCH ?5) "
      "SELECT {} FROM songs_fts fts JOIN songs s ON fts.rowid = s.id JOIN collections c ON s.collection_id = c.id "
      "LEFT JOIN title_matches tm ON tm.rowid = fts.rowid "
      "WHERE songs_fts MATCH ?1 AND (c.name = ?2 OR ?2 = 'Todas') "
      "ORDER BY CASE WHEN pt_normalize(s.title) = pt_normalize(?6) THEN 0 WHEN tm.rowid IS NOT NULL THEN 1 "
      "ELSE 2 END, bm25(songs_fts, 25.0, 1.0), s.number IS NULL, s.number ASC, s.title ASC "
      "LIMIT ?3 OFFSET ?4",
      kSongColumns);
}

Result<SongSearchPage> reference_rows(sqlite3* db, sqlite3_stmt* stmt, bool with_count) {
  SongSearchPage page;
  for (;;) {
    auto row = step_row(db, stmt);
    if (!row) return err(fmt::format("Erro ao ler resultado: {}", row.error()));
    if (!*row) return page;
    auto song = read_song_row(stmt);
    if (!song) return err(fmt::format("Erro ao ler resultado: {}", song.error()));
    if (with_count) page.total_count = *column_int64(stmt, kCountColumn);
    page.songs.push_back(std::move(*song));
  }
}

template <class... Args>
Result<SongSearchPage> reference_query(sqlite3* db, const std::string& sql, bool with_count, const Args&... args) {
  auto stmt = prepare_statement(db, sql);
  if (!stmt) return err("prepare: " + stmt.error());
  if (auto bound = bind_all(db, stmt->get(), args...); !bound) return err("bind: " + bound.error());
  return reference_rows(db, stmt->get(), with_count);
}

Result<SongSearchPage> reference_search(sqlite3* db, std::string_view query, std::string_view category,
                                        std::int64_t limit, std::int64_t offset) {
  const std::string_view typed = trim_unicode_space(query);
  const bool digits = !typed.empty() && typed.find_first_not_of("0123456789") == std::string_view::npos;
  const std::string sanitized = sanitize_fts_query(typed);
  const std::string_view cleaned = trim_unicode_space(sanitized);
  if (typed.empty() || (!digits && cleaned.empty())) {
    return reference_query(db, reference_list_sql(), true, category, limit, offset);
  }
  if (digits) {
    std::int64_t n = 0;
    const auto [end, ec] = std::from_chars(typed.data(), typed.data() + typed.size(), n);
    if (ec != std::errc() || end != typed.data() + typed.size()) n = 0;
    return reference_query(db, reference_number_sql(), true, typed, category, n, limit, offset);
  }
  const auto words = split_unicode_space(cleaned);
  auto kept = filter_stopwords(words);
  if (kept.empty()) kept = words;
  std::string terms;
  for (const auto& t : fts_prefix_terms(kept)) terms += (terms.empty() ? "" : " ") + t;
  std::int64_t total = 0;
  {
    auto count = prepare_statement(db, kReferenceCountSql);
    if (!count) return err(count.error());
    if (auto bound = bind_all(db, count->get(), std::string_view(terms), category); !bound) return err(bound.error());
    auto row = step_row(db, count->get());
    if (!row) return err(fmt::format("Erro ao contar resultados: {}", row.error()));
    total = *column_int64(count->get(), 0);
  }
  if (auto registered = register_pt_normalize(db); !registered) return err(registered.error());
  const std::string title_terms = fmt::format("title: ({})", terms);
  auto page = reference_query(db, reference_page_sql(), false, std::string_view(terms), category, limit, offset,
                              std::string_view(title_terms), typed);
  if (page) page->total_count = total;
  return page;
}

// ---- the libraries ----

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

// The library in the form the earlier program kept it, copied from the migrated one.
constexpr const char* kEarlierForm =
    "DROP INDEX idx_songs_list_order; DROP INDEX idx_songs_collection_list_order; DROP INDEX idx_songs_rank_keys;"
    "DROP TRIGGER songs_ai; DROP TRIGGER songs_ad; DROP TRIGGER songs_au; DROP TABLE songs_fts;"
    "CREATE VIRTUAL TABLE songs_fts USING fts5(title, content, content=songs, content_rowid=id, "
    "tokenize='unicode61 remove_diacritics 2');"
    "INSERT INTO songs_fts(songs_fts) VALUES('rebuild');";

class SearchAgainstEarlierStatements : public MigratedDatabase {
 protected:
  void SetUp() override {
    MigratedDatabase::SetUp();
    exec_sql(db(), "BEGIN");
    for (const auto& song : bench::generate_library(1200, 7)) {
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
    auto before = reference_search(earlier(), query, category, limit, offset);
    auto now = search_songs_page(db(), query, category, limit, offset);
    EXPECT_EQ(shown(now), shown(before)) << "query '" << query << "' in '" << category << "' limit " << limit
                                         << " offset " << offset;
    if (before && now) EXPECT_EQ(Json(*now), Json(*before));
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
};

TEST_F(SearchAgainstEarlierStatements, EveryModeCategoryAndPage) {
  // A title of the library with accents and punctuation, typed as printed and typed plainly.
  const std::string title = query_text(db(),
                                       "SELECT title FROM songs WHERE (title LIKE '%!' OR title LIKE '%?') "
                                       "AND length(title) < length(CAST(title AS BLOB)) AND title LIKE '% % %' "
                                       "ORDER BY id LIMIT 1");
  ASSERT_NE(title, "no row");
  const std::string plain = pt_normalize_text(title);
  const std::string queries[] = {
      "", "  \t ", "12", "1", "0", "7", "012", "9000", "99999999999999", "1234567890123456789012345",
      "senhor", "SENHOR deus", "s", "sa", "tamborim", "tiezz", "tie alpha", title, plain, "de a", "o é",
      "\"()*:\\^{}", "graça", "GRACA", "santo santo", "12a", "+12", "Santo é o Senhor", std::string("santo\0", 6),
      "\xc2\x80", "fé luz", "zzzz",
  };
  for (const std::string& query : queries) {
    for (const char* category : {"Todas", "Harpa Cristã", "Avulsos", "Hinário Novo", "avulsos"}) {
      SCOPED_TRACE("query '" + query + "' in " + category);
      expect_same_everywhere(query, category);
    }
  }
}

// Values no program writes but a damaged or hand-edited file may hold: the digits are matched on the
// number's text as before, and reading such a song fails the page as before.
TEST_F(SearchAgainstEarlierStatements, NumbersStoredAsOtherTypes) {
  exec_sql(db(), "INSERT INTO collections (name) VALUES ('Estranhos');"
                 "INSERT INTO songs (title, content, collection_id, number) SELECT column1, 'x', "
                 "(SELECT id FROM collections WHERE name = 'Estranhos'), column2 FROM (VALUES "
                 "('real', 12.5), ('quase 130', 129.99999999999997), ('texto', '12abc'), ('minúsculo', 0.00001), "
                 "('quase 1e14', 99999999999999.99), ('negativo', -12), ('blob', x'3132'), ('enorme', 1e20))");
  make_earlier_copy();
  for (const char* query : {"1", "12", "13", "129", "130", "0", "9", "99999999999999", "100000000000000", "2"}) {
    SCOPED_TRACE(query);
    for (const char* category : {"Todas", "Estranhos"}) {
      for (std::uint32_t offset : {0u, 1u, 50u, 5000u}) {
        for (std::uint32_t limit : {1u, 100u, 6000u}) expect_same(query, category, limit, offset);
      }
    }
  }
}

TEST_F(SearchAgainstEarlierStatements, ScoreIsBitForBitThatOfBm25) {
  ASSERT_TRUE(register_song_bm25(db()));
  auto stmt = prepare_statement(db(),
                                "SELECT bm25(songs_fts, 25.0, 1.0), song_bm25(songs_fts, d.sz) FROM songs_fts "
                                "LEFT JOIN songs_fts_docsize d ON d.id = songs_fts.rowid WHERE songs_fts MATCH ?1");
  ASSERT_TRUE(stmt) << stmt.error();
  for (const char* match : {"\"senhor\"*", "\"s\"*", "\"senhor\"* \"deus\"*", "\"tamborim\"*", "\"tiezz\"*",
                            "\"gra\"* \"fe\"* \"luz\"*"}) {
    sqlite3_reset(stmt->get());
    ASSERT_TRUE(bind_all(db(), stmt->get(), std::string_view(match)));
    int rows = 0;
    while (*step_row(db(), stmt->get())) {
      const double builtin = sqlite3_column_double(stmt->get(), 0);
      const double ours = sqlite3_column_double(stmt->get(), 1);
      ASSERT_EQ(std::memcmp(&builtin, &ours, sizeof builtin), 0) << match << ": " << builtin << " " << ours;
      ++rows;
    }
    EXPECT_GT(rows, 0) << match;
  }
  // A missing size record is a damaged index, not a score of zero.
  exec_sql(db(), "DELETE FROM songs_fts_docsize WHERE id = (SELECT MIN(id) FROM songs)");
  auto page = search_songs_page(db(), "senhor", "Todas", 100, 0);
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().rfind("Erro ao ler resultado: ", 0), 0u) << page.error();
}

}  // namespace
}  // namespace tessivo::testing
