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

namespace tessivo::reference {

inline constexpr int kCountColumn = 11;

inline std::string reference_list_sql() {
  return fmt::format(
      "SELECT {}, COUNT(*) OVER() as total_count FROM {} WHERE (c.name = ?1 OR ?1 = 'Todas') "
      "ORDER BY s.number IS NULL, s.number ASC, s.title ASC LIMIT ?2 OFFSET ?3",
      kSongColumns, kSongsJoinCollections);
}

inline std::string reference_number_sql() {
  return fmt::format(
      "SELECT {}, COUNT(*) OVER() as total_count FROM {} "
      "WHERE CAST(s.number AS TEXT) LIKE ?1||'%' AND (c.name = ?2 OR ?2 = 'Todas') "
      "ORDER BY (s.number = ?3) DESC, s.number ASC, s.title ASC LIMIT ?4 OFFSET ?5",
      kSongColumns, kSongsJoinCollections);
}

inline constexpr const char* kReferenceCountSql =
    "SELECT COUNT(*) FROM songs_fts fts JOIN songs s ON fts.rowid = s.id "
    "JOIN collections c ON s.collection_id = c.id WHERE songs_fts MATCH ?1 AND (c.name = ?2 OR ?2 = 'Todas')";

inline std::string reference_page_sql() {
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

inline Result<SongSearchPage> reference_search(sqlite3* db, std::string_view query, std::string_view category,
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

// The library in the form the earlier program kept it: no search indexes, the FTS index without prefixes.
inline constexpr const char* kEarlierForm =
    "DROP INDEX idx_songs_list_order; DROP INDEX idx_songs_collection_list_order; DROP INDEX idx_songs_rank_keys;"
    "DROP TRIGGER songs_ai; DROP TRIGGER songs_ad; DROP TRIGGER songs_au; DROP TABLE songs_fts;"
    "CREATE VIRTUAL TABLE songs_fts USING fts5(title, content, content=songs, content_rowid=id, "
    "tokenize='unicode61 remove_diacritics 2');"
    "INSERT INTO songs_fts(songs_fts) VALUES('rebuild');";

}  // namespace tessivo::reference
