#include "db/search.h"

#include <charconv>
#include <string>

#include <fmt/format.h>

#include "db/search_text.h"
#include "db/statement.h"

namespace tessivo {
namespace {

constexpr int kCountColumn = 11;  // right after the song columns

const std::string& list_sql() {
  static const std::string sql = fmt::format(
      "SELECT {}, COUNT(*) OVER() as total_count "
      "FROM {} "
      "WHERE (c.name = ?1 OR ?1 = 'Todas') "
      "ORDER BY s.number IS NULL, s.number ASC, s.title ASC "
      "LIMIT ?2 OFFSET ?3",
      kSongColumns, kSongsJoinCollections);
  return sql;
}

const std::string& number_sql() {
  static const std::string sql = fmt::format(
      "SELECT {}, COUNT(*) OVER() as total_count "
      "FROM {} "
      "WHERE CAST(s.number AS TEXT) LIKE ?1||'%' AND (c.name = ?2 OR ?2 = 'Todas') "
      "ORDER BY (s.number = ?3) DESC, s.number ASC, s.title ASC "
      "LIMIT ?4 OFFSET ?5",
      kSongColumns, kSongsJoinCollections);
  return sql;
}

constexpr const char* kFullTextCountSql =
    "SELECT COUNT(*) "
    "FROM songs_fts fts "
    "JOIN songs s ON fts.rowid = s.id "
    "JOIN collections c ON s.collection_id = c.id "
    "WHERE songs_fts MATCH ?1 "
    "AND (c.name = ?2 OR ?2 = 'Todas')";

// ?5 holds the terms restricted to the title; ?6 the typed text for the exact-title tier.
const std::string& full_text_page_sql() {
  static const std::string sql = fmt::format(
      "WITH title_matches AS (SELECT rowid FROM songs_fts WHERE songs_fts MATCH ?5) "
      "SELECT {} "
      "FROM songs_fts fts "
      "JOIN songs s ON fts.rowid = s.id "
      "JOIN collections c ON s.collection_id = c.id "
      "LEFT JOIN title_matches tm ON tm.rowid = fts.rowid "
      "WHERE songs_fts MATCH ?1 "
      "AND (c.name = ?2 OR ?2 = 'Todas') "
      "ORDER BY CASE "
      "WHEN pt_normalize(s.title) = pt_normalize(?6) THEN 0 "
      "WHEN tm.rowid IS NOT NULL THEN 1 "
      "ELSE 2 END, "
      "bm25(songs_fts, 25.0, 1.0), s.number IS NULL, s.number ASC, s.title ASC "
      "LIMIT ?3 OFFSET ?4",
      kSongColumns);
  return sql;
}

void pt_normalize_sql(sqlite3_context* ctx, int, sqlite3_value** argv) {
  sqlite3_value* arg = argv[0];
  if (sqlite3_value_type(arg) != SQLITE_TEXT) {
    sqlite3_result_error(ctx, "pt_normalize: o argumento não é texto", -1);
    return;
  }
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(arg));
  const std::string_view text(bytes ? bytes : "", static_cast<size_t>(sqlite3_value_bytes(arg)));
  if (!is_valid_utf8(text)) {
    sqlite3_result_error(ctx, "pt_normalize: o argumento não é UTF-8 válido", -1);
    return;
  }
  try {
    const std::string normalized = pt_normalize_text(text);
    sqlite3_result_text64(ctx, normalized.data(), normalized.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(ctx);
  }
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

// Reads every row into songs; `with_count` rows carry the window count after the song columns.
Result<SongSearchPage> read_page(sqlite3* db, sqlite3_stmt* stmt, bool with_count) {
  SongSearchPage page;
  for (;;) {
    auto row = step_row(db, stmt);
    if (!row) return err(fmt::format("Erro ao ler resultado: {}", row.error()));
    if (!*row) break;
    auto song = read_song_row(stmt);
    if (!song) return err(fmt::format("Erro ao ler resultado: {}", song.error()));
    if (with_count) {
      auto count = column_int64(stmt, kCountColumn);
      if (!count) return err(fmt::format("Erro ao ler resultado: {}", count.error()));
      page.total_count = *count;
    }
    page.songs.push_back(std::move(*song));
  }
  return page;
}

Result<SongSearchPage> list_page(sqlite3* db, std::string_view category, std::int64_t limit, std::int64_t offset) {
  auto stmt = prepare_statement(db, list_sql());
  if (!stmt) return err(fmt::format("Erro ao preparar listagem: {}", stmt.error()));
  if (auto bound = bind_all(db, stmt->get(), category, limit, offset); !bound) {
    return err(fmt::format("Erro ao executar listagem: {}", bound.error()));
  }
  return read_page(db, stmt->get(), true);
}

Result<SongSearchPage> number_page(sqlite3* db, std::string_view digits, std::string_view category,
                                   std::int64_t limit, std::int64_t offset) {
  auto stmt = prepare_statement(db, number_sql());
  if (!stmt) return err(fmt::format("Erro ao preparar busca por número: {}", stmt.error()));
  if (auto bound = bind_all(db, stmt->get(), digits, category, number_or_zero(digits), limit, offset); !bound) {
    return err(fmt::format("Erro ao executar busca por número: {}", bound.error()));
  }
  return read_page(db, stmt->get(), true);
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
  auto total = count_full_text(db, terms, category);
  if (!total) return err(fmt::format("Erro ao contar resultados: {}", total.error()));

  const std::string title_terms = fmt::format("title: ({})", terms);
  if (auto registered = register_pt_normalize(db); !registered) {
    return err(fmt::format("Erro ao registrar pt_normalize: {}", registered.error()));
  }
  auto stmt = prepare_statement(db, full_text_page_sql());
  if (!stmt) return err(fmt::format("Erro ao preparar busca: {}", stmt.error()));
  if (auto bound = bind_all(db, stmt->get(), terms, category, limit, offset, std::string_view(title_terms), typed);
      !bound) {
    return err(fmt::format("Erro ao executar busca: {}", bound.error()));
  }
  auto page = read_page(db, stmt->get(), false);
  if (page) page->total_count = *total;
  return page;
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

Status register_pt_normalize(sqlite3* db) {
  const int rc = sqlite3_create_function_v2(db, "pt_normalize", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                            pt_normalize_sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return err(db_error_text(db));
  return ok_status();
}

Result<SongSearchPage> search_songs_page(sqlite3* db, std::string_view query, std::string_view category,
                                         std::uint32_t limit, std::uint32_t offset) {
  const std::int64_t lim = limit;
  const std::int64_t off = offset;
  const std::string_view typed = trim_unicode_space(query);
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

}  // namespace tessivo
