/*
 * Ranks full-text matches in memory and gives one page of song ids with the total. The matches are
 * read first from the FTS5 index with their score and title flag, then joined with the songs'
 * keys, filtered by collection, and passed to pick_page, which orders only the part the page
 * needs. The join moves forward only, so both sides have to arrive in ascending id order. An empty
 * optional at any step means that these keys cannot settle the order and the whole attempt is
 * dropped; a failed statement is an error instead.
 */
#include "db/search_order.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "db/search_text.h"
#include "db/statement.h"
#include "db/title_order.h"

namespace tessivo {
namespace {

// A song that passed the collection filter, with its sort keys. The title is kept as an offset and
// size into one shared string, because that string may move as it grows and a view into it would
// dangle.
struct Match {
  std::int64_t id;
  std::int64_t tier;
  double score;
  std::int64_t number;
  bool numbered;
  std::uint32_t title_begin;
  std::uint32_t title_size;
};

// The page of the matches by the keys of the order; the total is every match.
RankedPage pick_page(std::vector<Match>& matches, const std::string& titles, std::int64_t limit,
                     std::int64_t offset) {
  auto title_of = [&](const Match& m) { return std::string_view(titles).substr(m.title_begin, m.title_size); };
  auto before = [&](const Match& a, const Match& b) {
    // Lower sorts first for every key; the scores are negated sums, so the best match has the
    // lowest. The id comes last and is unique among the matches, so ties always fall the same way
    // and a song cannot change place between two pages.
    if (a.tier != b.tier) return a.tier < b.tier;
    if (a.score != b.score) return a.score < b.score;
    // A song without a number reads as number 0, so the flag has to be compared before the number
    // or such songs would come first.
    if (a.numbered != b.numbered) return a.numbered;
    if (a.numbered && a.number != b.number) return a.number < b.number;
    if (const int c = compare_titles(title_of(a), title_of(b)); c != 0) return c < 0;
    return a.id < b.id;
  };
  RankedPage page;
  page.total = static_cast<std::int64_t>(matches.size());
  // Both ends are clamped to the total: with 45 matches, offset 40 and limit 20 give the range 40
  // to 45, five ids; offset 60 gives 45 to 45, an empty page that still carries the total.
  const auto first = static_cast<size_t>(std::min<std::int64_t>(offset, page.total));
  const auto last = static_cast<size_t>(std::min<std::int64_t>(offset + limit, page.total));
  if (first < last) {
    // The matches before the page only need to be before it, not in order among themselves.
    const auto begin = matches.begin();
    // Position `first` now holds its final match and nothing after it sorts earlier, so the
    // partial sort can start there and ignore the rest.
    std::nth_element(begin, begin + static_cast<std::ptrdiff_t>(first), matches.end(), before);
    std::partial_sort(begin + static_cast<std::ptrdiff_t>(first), begin + static_cast<std::ptrdiff_t>(last),
                      matches.end(), before);
    for (size_t i = first; i < last; ++i) page.ids.push_back(matches[i].id);
  }
  return page;
}

// With matches for more than one song in this many, the songs' keys are read in one pass over their index
// beside the matches (both in id order); with fewer, by one lookup per match.
constexpr std::int64_t kScanRatio = 8;

struct FtsMatch {
  std::int64_t id;
  bool in_title;
  double score;
};

// The matches with their tier-1 flag and score, in id order; std::nullopt when FTS5 gives them otherwise.
Result<std::optional<std::vector<FtsMatch>>> read_fts_matches(sqlite3* db, std::string_view terms) {
  // The left join keeps a match that has no size record: its sz is NULL, song_match_keys fails on
  // it, and the search ends in an error instead of silently losing the row.
  auto stmt = prepare_statement(db,
                                "SELECT fts.rowid, song_match_keys(songs_fts, d.sz) "
                                "FROM songs_fts fts LEFT JOIN songs_fts_docsize d ON d.id = fts.rowid "
                                "WHERE songs_fts MATCH ?1");
  if (!stmt) return err(fmt::format("Erro ao contar resultados: {}", stmt.error()));
  if (auto bound = bind_all(db, stmt->get(), terms); !bound) {
    return err(fmt::format("Erro ao executar busca: {}", bound.error()));
  }
  std::vector<FtsMatch> matches;
  for (;;) {
    auto row = step_row(db, stmt->get());
    if (!row) return err(fmt::format("Erro ao ler resultado: {}", row.error()));
    if (!*row) return std::optional(std::move(matches));
    const auto* keys = static_cast<const unsigned char*>(sqlite3_column_blob(stmt->get(), 1));
    FtsMatch m{sqlite3_column_int64(stmt->get(), 0), false, 0.0};
    // The blob must be the score's 8 bytes and the flag. An id not above the previous one also
    // ends the attempt, since the forward-only join would miss it.
    if (sqlite3_column_bytes(stmt->get(), 1) != sizeof m.score + 1 || (!matches.empty() && matches.back().id >= m.id)) {
      return std::optional<std::vector<FtsMatch>>();
    }
    // A blob pointer promises no alignment for a double, hence the byte copy.
    std::memcpy(&m.score, keys, sizeof m.score);
    if (std::isnan(m.score)) return std::optional<std::vector<FtsMatch>>();  // SQLite would hold NULL
    m.in_title = keys[sizeof m.score] != 0;
    matches.push_back(m);
  }
}

// The ids of the collections a song may belong to: every collection, or those named `category`.
Result<std::vector<std::int64_t>> collection_ids(sqlite3* db, std::optional<std::string_view> category) {
  // rank_matches does a binary search in these ids, so the ascending order is required.
  auto stmt = prepare_statement(db, "SELECT id, name FROM collections ORDER BY id");
  if (!stmt) return err(fmt::format("Erro ao contar resultados: {}", stmt.error()));
  std::vector<std::int64_t> ids;
  for (;;) {
    auto row = step_row(db, stmt->get());
    if (!row) return err(fmt::format("Erro ao ler resultado: {}", row.error()));
    if (!*row) return ids;
    // The type is asked before sqlite3_column_text, which may convert the value. A category that
    // no collection carries gives an empty list, and then every match is filtered out.
    const bool named = sqlite3_column_type(stmt->get(), 1) == SQLITE_TEXT;
    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(stmt->get(), 1));
    const std::string_view text(name ? name : "", static_cast<size_t>(sqlite3_column_bytes(stmt->get(), 1)));
    if (!category || (named && text == *category)) ids.push_back(sqlite3_column_int64(stmt->get(), 0));
  }
}

// Serves as a cheap estimate of the number of songs. Gaps in the ids make it too high, which only
// tips the choice towards single lookups; the result is the same either way.
Result<std::int64_t> largest_song_id(sqlite3* db) {
  auto stmt = prepare_statement(db, "SELECT coalesce(max(id), 0) FROM songs");
  if (!stmt) return err(fmt::format("Erro ao contar resultados: {}", stmt.error()));
  auto row = step_row(db, stmt->get());
  if (!row) return err(fmt::format("Erro ao ler resultado: {}", row.error()));
  return sqlite3_column_int64(stmt->get(), 0);
}

// The matches joined with the songs' keys (idx_songs_rank_keys) and their collections, then the page.
Result<std::optional<RankedPage>> rank_matches(sqlite3* db, const std::vector<FtsMatch>& found, std::string_view typed,
                                               std::optional<std::string_view> category, std::int64_t limit,
                                               std::int64_t offset) {
  // pt_normalize raises an error for such text, so the case is handed back rather than decided
  // here.
  if (!is_valid_utf8(typed)) return std::optional<RankedPage>();
  auto allowed = collection_ids(db, category);
  if (!allowed) return std::move(allowed).take_error();
  auto largest = largest_song_id(db);
  if (!largest) return std::move(largest).take_error();
  // With a largest id of 8000, 1001 matches lead to the scan (8008 > 8000) and 1000 are still
  // looked up one by one.
  const bool scan = static_cast<std::int64_t>(found.size()) * kScanRatio > *largest;
  // INDEXED BY makes the preparation fail when the index cannot be used, instead of choosing
  // another plan. The scan has no ORDER BY: it relies on this index for its ascending ids.
  auto keys = prepare_statement(db, scan ? "SELECT id, collection_id, number, title FROM songs "
                                           "INDEXED BY idx_songs_rank_keys"
                                         : "SELECT id, collection_id, number, title FROM songs "
                                           "INDEXED BY idx_songs_rank_keys WHERE id = ?1");
  if (!keys) return err(fmt::format("Erro ao contar resultados: {}", keys.error()));
  const std::string normalized = pt_normalize_text(typed);
  std::vector<Match> matches;
  std::string titles;
  sqlite3_stmt* st = keys->get();
  // The current key row against its match: false when it holds a value these keys cannot order.
  auto take = [&](const FtsMatch& m) {
    if (sqlite3_column_type(st, 1) != SQLITE_INTEGER) return false;
    // True without adding a match: a song of another collection is left out of the page and of the
    // total, and its number and title are not examined.
    if (!std::binary_search(allowed->begin(), allowed->end(), sqlite3_column_int64(st, 1))) return true;
    const int number_type = sqlite3_column_type(st, 2);
    if ((number_type != SQLITE_INTEGER && number_type != SQLITE_NULL) || sqlite3_column_type(st, 3) != SQLITE_TEXT) {
      return false;
    }
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(st, 3));
    const std::string_view title(bytes, static_cast<size_t>(sqlite3_column_bytes(st, 3)));
    if (title.find('\0') != std::string_view::npos || !is_valid_utf8(title) ||
        titles.size() + title.size() > UINT32_MAX) {
      return false;
    }
    // For the query "ave maria", the title "Ave Maria!" normalises to the same text and gets tier
    // 0; a longer title holding every phrase gets 1, and a match that needs the lyrics gets 2.
    const std::int64_t tier = pt_normalizes_to(title, normalized) ? 0 : (m.in_title ? 1 : 2);
    matches.push_back({m.id, tier, m.score, sqlite3_column_int64(st, 2), number_type == SQLITE_INTEGER,
                       static_cast<std::uint32_t>(titles.size()), static_cast<std::uint32_t>(title.size())});
    titles.append(title);
    return true;
  };
  size_t next = 0;
  while (next < found.size()) {
    if (!scan) {
      // SQLite refuses to bind to a statement that has been stepped and not reset.
      sqlite3_reset(st);
      if (auto bound = bind_all(db, st, found[next].id); !bound) {
        return err(fmt::format("Erro ao executar busca: {}", bound.error()));
      }
    }
    auto row = step_row(db, st);
    if (!row) return err(fmt::format("Erro ao ler resultado: {}", row.error()));
    if (!*row) {
      if (scan) break;
      ++next;  // a match without its song
      continue;
    }
    // With matches 3, 7, 9 and songs 1, 7, 8: song 1 is passed over, song 7 skips match 3 and
    // takes match 7, and song 8 leaves match 9 waiting.
    const std::int64_t id = sqlite3_column_int64(st, 0);
    while (next < found.size() && found[next].id < id) ++next;
    if (next == found.size() || found[next].id != id) continue;
    if (!take(found[next++])) return std::optional<RankedPage>();
  }
  return std::optional<RankedPage>(pick_page(matches, titles, limit, offset));
}

}  // namespace

Result<std::optional<RankedPage>> rank_full_text_in_memory(sqlite3* db, std::string_view terms,
                                                           std::string_view typed,
                                                           std::optional<std::string_view> category,
                                                           std::int64_t limit, std::int64_t offset) {
  // The vectors, the titles and unicode_lower can all throw bad_alloc; this one handler turns it
  // into an error result for both steps.
  try {
    auto found = read_fts_matches(db, terms);
    if (!found) return std::move(found).take_error();
    if (!*found) return std::optional<RankedPage>();
    return rank_matches(db, **found, typed, category, limit, offset);
  } catch (const std::bad_alloc&) {
    return err("Erro ao ler resultado: memória insuficiente");
  }
}

}  // namespace tessivo
