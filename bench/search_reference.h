#pragma once
// The song search as the program ran it before its statements were replaced, kept word for word for the
// differential test and the benchmark's "before" figures. Not part of the program.
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "db/search.h"
#include "db/search_text.h"
#include "db/statement.h"
#include "db/title_order.h"

namespace tessivo::reference {

inline constexpr int kCountColumn = 11;

// What the reference's statements are told to use for the exact-title tier and for the order of titles:
// the program's own by default; the differential test gives rules of its own.
struct ReferenceRules {
  const char* normalize = "pt_normalize";
  const char* title_order = "s.title";
};

inline std::string reference_list_sql(const ReferenceRules& rules) {
  return fmt::format(
      "SELECT {}, COUNT(*) OVER() as total_count FROM {} WHERE (c.name = ?1 OR ?1 = 'Todas') "
      "ORDER BY s.number IS NULL, s.number ASC, {} ASC LIMIT ?2 OFFSET ?3",
      kSongColumns, kSongsJoinCollections, rules.title_order);
}

inline std::string reference_number_sql(const ReferenceRules& rules) {
  return fmt::format(
      "SELECT {}, COUNT(*) OVER() as total_count FROM {} "
      "WHERE CAST(s.number AS TEXT) LIKE ?1||'%' AND (c.name = ?2 OR ?2 = 'Todas') "
      "ORDER BY (s.number = ?3) DESC, s.number ASC, {} ASC LIMIT ?4 OFFSET ?5",
      kSongColumns, kSongsJoinCollections, rules.title_order);
}

inline constexpr const char* kReferenceCountSql =
    "SELECT COUNT(*) FROM songs_fts fts JOIN songs s ON fts.rowid = s.id "
    "JOIN collections c ON s.collection_id = c.id WHERE songs_fts MATCH ?1 AND (c.name = ?2 OR ?2 = 'Todas')";

inline std::string reference_page_sql(const ReferenceRules& rules) {
  return fmt::format(
      "WITH title_matches AS (SELECT rowid FROM songs_fts WHERE songs_fts MATCH ?5) "
      "SELECT {0} FROM songs_fts fts JOIN songs s ON fts.rowid = s.id JOIN collections c ON s.collection_id = c.id "
      "LEFT JOIN title_matches tm ON tm.rowid = fts.rowid "
      "WHERE songs_fts MATCH ?1 AND (c.name = ?2 OR ?2 = 'Todas') "
      "ORDER BY CASE WHEN {1}(s.title) = {1}(?6) THEN 0 WHEN tm.rowid IS NOT NULL THEN 1 "
      "ELSE 2 END, bm25(songs_fts, 25.0, 1.0), s.number IS NULL, s.number ASC, {2} ASC "
      "LIMIT ?3 OFFSET ?4",
      kSongColumns, rules.normalize, rules.title_order);
}

inline Result<SongSearchPage> reference_rows(sqlite3* db, sqlite3_stmt* stmt, bool with_count) {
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
inline Result<SongSearchPage> reference_query(sqlite3* db, const std::string& sql, bool with_count,
                                              const Args&... args) {
  auto stmt = prepare_statement(db, sql);
  if (!stmt) return err("prepare: " + stmt.error());
  if (auto bound = bind_all(db, stmt->get(), args...); !bound) return err("bind: " + bound.error());
  return reference_rows(db, stmt->get(), with_count);
}

// A query read into its mode: the trimmed text, the number of number mode, the FTS5 terms of full text.
struct ReferenceQuery {
  enum class Mode { list, number, full_text } mode = Mode::list;
  std::string typed;
  std::int64_t number = 0;
  std::string terms;
};

// The query read by the program's own text rules, as the earlier program read it.
inline ReferenceQuery prepare_as_program(std::string_view query) {
  ReferenceQuery q;
  const std::string_view typed = trim_unicode_space(query);
  q.typed = std::string(typed);
  const bool digits = !typed.empty() && typed.find_first_not_of("0123456789") == std::string_view::npos;
  const std::string sanitized = sanitize_fts_query(typed);
  const std::string_view cleaned = trim_unicode_space(sanitized);
  if (typed.empty() || (!digits && cleaned.empty())) return q;
  if (digits) {
    q.mode = ReferenceQuery::Mode::number;
    const auto [end, ec] = std::from_chars(typed.data(), typed.data() + typed.size(), q.number);
    if (ec != std::errc() || end != typed.data() + typed.size()) q.number = 0;
    return q;
  }
  const auto words = split_unicode_space(cleaned);
  auto kept = filter_stopwords(words);
  if (kept.empty()) kept = words;
  q.mode = ReferenceQuery::Mode::full_text;
  for (const auto& t : fts_prefix_terms(kept)) q.terms += (q.terms.empty() ? "" : " ") + t;
  return q;
}

// One page by the earlier statements; `rules.normalize` must be registered on the connection.
inline Result<SongSearchPage> reference_page(sqlite3* db, const ReferenceQuery& q, std::string_view category,
                                             std::int64_t limit, std::int64_t offset,
                                             const ReferenceRules& rules = {}) {
  if (q.mode == ReferenceQuery::Mode::list) {
    return reference_query(db, reference_list_sql(rules), true, category, limit, offset);
  }
  if (q.mode == ReferenceQuery::Mode::number) {
    return reference_query(db, reference_number_sql(rules), true, std::string_view(q.typed), category, q.number,
                           limit, offset);
  }
  std::int64_t total = 0;
  {
    auto count = prepare_statement(db, kReferenceCountSql);
    if (!count) return err(count.error());
    if (auto bound = bind_all(db, count->get(), std::string_view(q.terms), category); !bound) return err(bound.error());
    auto row = step_row(db, count->get());
    if (!row) return err(fmt::format("Erro ao contar resultados: {}", row.error()));
    total = *column_int64(count->get(), 0);
  }
  const std::string title_terms = fmt::format("title: ({})", q.terms);
  auto page = reference_query(db, reference_page_sql(rules), false, std::string_view(q.terms), category, limit,
                              offset, std::string_view(title_terms), std::string_view(q.typed));
  if (page) page->total_count = total;
  return page;
}

inline Result<SongSearchPage> reference_search(sqlite3* db, std::string_view query, std::string_view category,
                                               std::int64_t limit, std::int64_t offset) {
  const ReferenceQuery q = prepare_as_program(query);
  if (q.mode == ReferenceQuery::Mode::full_text) {
    if (auto registered = register_pt_normalize(db); !registered) return err(registered.error());
  }
  return reference_page(db, q, category, limit, offset);
}

// The library in the form the earlier program kept it: no search indexes, the FTS index without prefixes.
inline constexpr const char* kEarlierForm =
    "DROP INDEX idx_songs_list_order; DROP INDEX idx_songs_collection_list_order; DROP INDEX idx_songs_rank_keys;"
    "DROP TRIGGER songs_ai; DROP TRIGGER songs_ad; DROP TRIGGER songs_au; DROP TABLE songs_fts;"
    "CREATE VIRTUAL TABLE songs_fts USING fts5(title, content, content=songs, content_rowid=id, "
    "tokenize='unicode61 remove_diacritics 2');"
    "INSERT INTO songs_fts(songs_fts) VALUES('rebuild');";

}  // namespace tessivo::reference
