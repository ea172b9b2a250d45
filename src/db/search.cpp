#include "db/search.h"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <string>

#include <fmt/format.h>

#include "db/search_order.h"
#include "db/search_text.h"
#include "db/statement.h"

namespace tessivo {
namespace {

// Every mode first ranks ids (small rows through the sort, the total from a subquery over the same rows),
// then reads the songs of the page shown. The ranking keys are those of the list, number and full-text
// orders; the last key, the id, is the order the rows are produced in, which is how the database orders
// songs that tie on every other key.

constexpr std::string_view kAllCollections = "Todas";

std::string list_sql(bool all) {
  const char* where = all ? "" : "WHERE c.name = ?3 ";
  return fmt::format(
      "SELECT s.id, (SELECT COUNT(*) FROM {join} {where}) "
      "FROM {join} {where}"
      "ORDER BY s.number IS NULL, s.number ASC, s.title ASC, s.id ASC "
      "LIMIT ?1 OFFSET ?2",
      fmt::arg("join", kSongsJoinCollections), fmt::arg("where", where));
}

// Numbers below this are searched as ranges over the number index; at and above it (and every value that
// is not a number at all) the digits are checked as text over what remains of the index.
constexpr std::int64_t kRangeLimit = 100000000000000;  // 1e14

// The ranges of the index that hold every stored value whose decimal text begins with `digits`: for 12,
// [12, 13), [120, 130), [1200, 1300)... Each range is one wider on both sides, so that a non-integral value
// whose text rounds across the boundary is still looked at; the LIKE of the query decides.
std::string number_ranges(std::string_view digits) {
  std::string values;
  auto add = [&](std::string_view lo, std::string_view hi) {
    values += fmt::format("{}({}, {})", values.empty() ? "" : ", ", lo, hi);
  };
  if (digits == "0") add("-1", "2");
  if (digits[0] == '0' || digits.size() > 15) return values;  // no integer begins so below the limit
  std::int64_t lo = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), lo);
  // Exponent forms of tiny values ("1.0e-05") begin with their first digit.
  if (digits != "1") add("0", "0.0001");
  for (std::int64_t hi = lo + 1; lo - 1 < kRangeLimit; lo *= 10, hi *= 10) {
    add(std::to_string(lo - 1), std::to_string(std::min(hi + 1, kRangeLimit)));
    if (lo > kRangeLimit / 10) break;
  }
  return values;
}

std::string number_sql(std::string_view digits, bool all) {
  const char* category = all ? "" : " AND c.name = ?5";
  const std::string ranges = number_ranges(digits);
  std::string by_range;
  if (!ranges.empty()) {
    by_range = fmt::format(
        "SELECT s.id AS id, s.number AS number, s.title AS title "
        "FROM (VALUES {ranges}) r JOIN songs s ON (s.number IS NULL) = 0 AND s.number >= r.column1 "
        "AND s.number < r.column2 JOIN collections c ON s.collection_id = c.id "
        "WHERE CAST(s.number AS TEXT) LIKE ?1||'%'{category} UNION ALL ",
        fmt::arg("ranges", ranges), fmt::arg("category", category));
  }
  return fmt::format(
      "WITH matches AS MATERIALIZED ({by_range}"
      "SELECT s.id, s.number, s.title FROM {join} "
      "WHERE (s.number IS NULL) = 0 AND s.number >= {limit} AND CAST(s.number AS TEXT) LIKE ?1||'%'{category}) "
      "SELECT id, (SELECT COUNT(*) FROM matches) FROM matches "
      "ORDER BY (number = ?2) DESC, number ASC, title COLLATE pt_title ASC, id ASC "
      "LIMIT ?3 OFFSET ?4",
      fmt::arg("by_range", by_range), fmt::arg("join", kSongsJoinCollections), fmt::arg("limit", kRangeLimit),
      fmt::arg("category", category));
}

constexpr const char* kFullTextCountSql =
    "SELECT COUNT(*) "
    "FROM songs_fts fts "
    "JOIN songs s ON fts.rowid = s.id "
    "JOIN collections c ON s.collection_id = c.id "
    "WHERE songs_fts MATCH ?1 "
    "AND (c.name = ?2 OR ?2 = 'Todas')";

// ?4 is the typed text for the exact-title tier; ?5 the collection, when one is chosen. Tier 1, the songs
// whose title holds every term, is read from each row's own matches.
std::string full_text_rank_sql(bool all) {
  return fmt::format(
      "WITH matches AS MATERIALIZED ("
      "SELECT fts.rowid AS id, "
      "CASE WHEN pt_title_equals(s.title, pt_normalize(?4)) THEN 0 WHEN song_title_holds_all(songs_fts) THEN 1 "
      "ELSE 2 END AS tier, "
      "song_bm25(songs_fts, d.sz) AS score, s.number AS number, s.title AS title "
      "FROM songs_fts fts "
      "JOIN songs s INDEXED BY idx_songs_rank_keys ON fts.rowid = s.id "
      "JOIN collections c ON s.collection_id = c.id "
      "LEFT JOIN songs_fts_docsize d ON d.id = fts.rowid "
      "WHERE songs_fts MATCH ?1{}) "
      "SELECT id, (SELECT COUNT(*) FROM matches) FROM matches "
      "ORDER BY tier, score, number IS NULL, number ASC, title COLLATE pt_title ASC, id ASC "
      "LIMIT ?2 OFFSET ?3",
      all ? "" : " AND c.name = ?5");
}

bool all_ascii_digits(std::string_view text) {
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
  }
  return !text.empty();
}

// The typed number, or 0 when it does not fit a signed 64-bit integer.
std::int64_t number_or_zero(std::string_view digits) {
  std::int64_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  return ec == std::errc() && end == digits.data() + digits.size() ? n : 0;
}

struct RankedIds {
  std::vector<std::int64_t> ids;
  std::int64_t total = 0;  // of the last row read, 0 without rows
};

// Steps a ranking statement whose rows are (id, total).
Result<RankedIds> read_ranked(sqlite3* db, sqlite3_stmt* stmt) {
  RankedIds ranked;
  for (;;) {
    auto row = step_row(db, stmt);
    if (!row) return err(fmt::format("Erro ao ler resultado: {}", row.error()));
    if (!*row) return ranked;
    auto id = column_int64(stmt, 0);
    auto total = id ? column_int64(stmt, 1) : std::move(id);
    if (!total) return err(fmt::format("Erro ao ler resultado: {}", total.error()));
    ranked.ids.push_back(*id);
    ranked.total = *total;
  }
}

// The songs of the page, in the order of the ids.
Result<SongSearchPage> read_songs(sqlite3* db, const RankedIds& ranked) {
  SongSearchPage page;
  page.total_count = ranked.total;
  if (ranked.ids.empty()) return page;
  auto stmt = prepare_statement(db, fmt::format("SELECT {} FROM {} WHERE s.id = ?1", kSongColumns,
                                                kSongsJoinCollections));
  if (!stmt) return err(fmt::format("Erro ao ler resultado: {}", stmt.error()));
  page.songs.reserve(ranked.ids.size());
  for (std::int64_t id : ranked.ids) {
    sqlite3_reset(stmt->get());
    if (auto bound = bind_all(db, stmt->get(), id); !bound) {
      return err(fmt::format("Erro ao ler resultado: {}", bound.error()));
    }
    auto row = step_row(db, stmt->get());
    if (!row) return err(fmt::format("Erro ao ler resultado: {}", row.error()));
    if (!*row) return err(fmt::format("Erro ao ler resultado: o louvor {} sumiu durante a busca", id));
    auto song = read_song_row(stmt->get());
    if (!song) return err(fmt::format("Erro ao ler resultado: {}", song.error()));
    page.songs.push_back(std::move(*song));
  }
  return page;
}

// The statements of one page read one snapshot of the database.
class ReadTransaction {
 public:
  explicit ReadTransaction(sqlite3* db) : db_(db) {
    began_ = sqlite3_get_autocommit(db) && sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ~ReadTransaction() {
    if (began_ && !sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  }
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;

 private:
  sqlite3* db_;
  bool began_ = false;
};

Result<SongSearchPage> list_page(sqlite3* db, std::string_view category, std::int64_t limit, std::int64_t offset) {
  const bool all = category == kAllCollections;
  auto stmt = prepare_statement(db, list_sql(all));
  if (!stmt) return err(fmt::format("Erro ao preparar listagem: {}", stmt.error()));
  Status bound = all ? bind_all(db, stmt->get(), limit, offset) : bind_all(db, stmt->get(), limit, offset, category);
  if (!bound) return err(fmt::format("Erro ao executar listagem: {}", bound.error()));
  auto ranked = read_ranked(db, stmt->get());
  if (!ranked) return std::move(ranked).take_error();
  return read_songs(db, *ranked);
}

Result<SongSearchPage> number_page(sqlite3* db, std::string_view digits, std::string_view category,
                                   std::int64_t limit, std::int64_t offset) {
  const bool all = category == kAllCollections;
  auto stmt = prepare_statement(db, number_sql(digits, all));
  if (!stmt) return err(fmt::format("Erro ao preparar busca por número: {}", stmt.error()));
  const std::int64_t n = number_or_zero(digits);
  Status bound = all ? bind_all(db, stmt->get(), digits, n, limit, offset)
                     : bind_all(db, stmt->get(), digits, n, limit, offset, category);
  if (!bound) return err(fmt::format("Erro ao executar busca por número: {}", bound.error()));
  auto ranked = read_ranked(db, stmt->get());
  if (!ranked) return std::move(ranked).take_error();
  return read_songs(db, *ranked);
}

Result<std::int64_t> count_full_text(sqlite3* db, std::string_view terms, std::string_view category) {
  auto stmt = prepare_statement(db, kFullTextCountSql);
  if (!stmt) return std::move(stmt).take_error();
  if (auto bound = bind_all(db, stmt->get(), terms, category); !bound) return std::move(bound).take_error();
  auto row = step_row(db, stmt->get());
  if (!row) return std::move(row).take_error();
  if (!*row) return err("a contagem não devolveu linha");
  return column_int64(stmt->get(), 0);
}

Result<SongSearchPage> full_text_page(sqlite3* db, std::string_view typed, const std::string& terms,
                                      std::string_view category, std::int64_t limit, std::int64_t offset) {
  if (auto registered = register_pt_normalize(db); !registered) {
    return err(fmt::format("Erro ao registrar pt_normalize: {}", registered.error()));
  }
  if (auto registered = register_rank_functions(db); !registered) {
    return err(fmt::format("Erro ao preparar busca: {}", registered.error()));
  }
  if (limit == 0) {
    // No page to rank: only the total, and nothing evaluated over the rows.
    auto total = count_full_text(db, terms, category);
    if (!total) return err(fmt::format("Erro ao contar resultados: {}", total.error()));
    return read_songs(db, RankedIds{{}, *total});
  }
  const bool all = category == kAllCollections;
  auto in_memory = rank_full_text_in_memory(db, terms, typed, all ? std::nullopt : std::optional(category), limit,
                                            offset);
  if (!in_memory) return std::move(in_memory).take_error();
  if (*in_memory) return read_songs(db, RankedIds{std::move((*in_memory)->ids), (*in_memory)->total});

  // The ranking statement counts the matches as well: a statement it cannot prepare is a count that fails.
  auto stmt = prepare_statement(db, full_text_rank_sql(all));
  if (!stmt) return err(fmt::format("Erro ao contar resultados: {}", stmt.error()));
  Status bound = all ? bind_all(db, stmt->get(), terms, limit, offset, typed)
                     : bind_all(db, stmt->get(), terms, limit, offset, typed, category);
  if (!bound) {
    return err(fmt::format("Erro ao executar busca: {}", bound.error()));
  }
  auto ranked = read_ranked(db, stmt->get());
  if (!ranked) return std::move(ranked).take_error();
  if (ranked->ids.empty()) {
    // A page past the last match (or of no songs) still answers the real total.
    auto total = count_full_text(db, terms, category);
    if (!total) return err(fmt::format("Erro ao contar resultados: {}", total.error()));
    ranked->total = *total;
  }
  return read_songs(db, *ranked);
}

std::string join_terms(const std::vector<std::string>& terms) {
  std::string joined;
  for (const auto& term : terms) {
    if (!joined.empty()) joined += ' ';
    joined += term;
  }
  return joined;
}

}  // namespace

Json to_json(const SongSearchPage& page) {
  Json songs = Json::array();
  for (const auto& song : page.songs) songs.push_back(song_to_json(song));
  return Json{{"songs", std::move(songs)}, {"total_count", page.total_count}};
}

Result<SongSearchPage> search_songs_page(sqlite3* db, std::string_view query, std::string_view category,
                                         std::uint32_t limit, std::uint32_t offset) {
  const std::int64_t lim = limit;
  const std::int64_t off = offset;
  const std::string_view typed = trim_unicode_space(query);
  ReadTransaction snapshot(db);
  if (typed.empty()) return list_page(db, category, lim, off);
  if (all_ascii_digits(typed)) return number_page(db, typed, category, lim, off);

  const std::string sanitized = sanitize_fts_query(typed);
  const std::string_view cleaned = trim_unicode_space(sanitized);
  if (cleaned.empty()) return list_page(db, category, lim, off);

  const std::vector<std::string> words = split_unicode_space(cleaned);
  std::vector<std::string> kept = filter_stopwords(words);
  // A query of stop words only still searches for them.
  if (kept.empty()) kept = words;
  return full_text_page(db, typed, join_terms(fts_prefix_terms(kept)), category, lim, off);
}

Result<SongSearchPage> search_songs(DbState& db, std::string_view query, std::string_view category,
                                    std::optional<std::uint32_t> limit, std::optional<std::uint32_t> offset) {
  // A given 0 stays 0.
  const std::uint32_t page_size = limit ? std::min<std::uint32_t>(*limit, 500) : 100;
  std::lock_guard lock(db.mutex);
  return search_songs_page(db.connection.get(), query, category, page_size, offset.value_or(0));
}

}  // namespace tessivo
