/*
 * Resolves a setlist's items to local songs in two passes. import_setlist fetches the items and
 * then, under the database lock, looks up their distinct ids; only items without a hit go on to
 * the title lookup, which covers songs with no catalogue id. Both lookups share one batched SELECT
 * helper. The rows land in maps keyed by id or title key, and a last walk over the items restores
 * setlist order.
 */
#include "sync/setlist_import.h"

#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <unordered_set>

#include "db/statement.h"
#include "db/text.h"
#include "sync/text_rules.h"

namespace tessivo::sync {

namespace {

// Error formats of one lookup, each with a single {} for the database's message. They reach fmt at
// run time, so a malformed one is not caught by the compiler and throws only when an error is
// being reported.
struct LookupTexts {
  const char* prepare;
  const char* run;
};

// SQLite binds a limited number of parameters in one statement (999 in older builds, 32,766 upstream now);
// a setlist may list more songs than that.
constexpr size_t kValuesPerQuery = 500;

// SELECT … WHERE `column` IN (?, ?, …)`rest`, one parameter per value.
Status append_songs(sqlite3* db, std::span<const std::string> values, std::string_view column, std::string_view rest,
                    const LookupTexts& texts, std::vector<Song>& songs) {
  std::string placeholders;
  for (size_t i = 0; i < values.size(); ++i) placeholders += i ? ", ?" : "?";
  // `column` and `rest` are pasted into the SQL as they are, so they must be fixed texts from this
  // code; only the values travel as bound parameters.
  std::string sql = fmt::format("SELECT {} FROM {} WHERE {} IN ({}){}", kSongColumns, kSongsJoinCollections, column,
                                placeholders, rest);
  auto stmt = prepare_statement(db, sql);
  if (!stmt) return err(fmt::format(fmt::runtime(texts.prepare), stmt.error()));
  // SQLite numbers parameters from 1, hence i + 1.
  for (size_t i = 0; i < values.size(); ++i)
    if (bind_value(stmt->get(), static_cast<int>(i + 1), std::string_view(values[i])) != SQLITE_OK)
      return err(fmt::format(fmt::runtime(texts.run), db_error_text(db)));
  bool first = true;
  while (true) {
    auto row = step_row(db, stmt->get());
    // The query starts running at the first step, so a failure there takes the lookup's own text;
    // a later one is a failure to read on.
    if (!row) return err(fmt::format(fmt::runtime(first ? texts.run : "Erro ao ler resultado: {}"), row.error()));
    first = false;
    if (!*row) break;
    auto song = read_song_row(stmt->get());
    if (!song) return err(fmt::format("Erro ao ler resultado: {}", song.error()));
    songs.push_back(std::move(*song));
  }
  return ok_status();
}

// The values go in batches. Callers pass each value once and group the rows by their key, so a song never
// comes from two batches and `rest`'s order need only hold within one.
Result<std::vector<Song>> find_songs(sqlite3* db, const std::vector<std::string>& values, std::string_view column,
                                     std::string_view rest, const LookupTexts& texts) {
  std::vector<Song> songs;
  // 1,200 values make batches of 500, 500 and 200. An empty list runs no query and gives an empty
  // result, so append_songs always has at least one value.
  for (size_t at = 0; at < values.size(); at += kValuesPerQuery) {
    std::span<const std::string> batch(values.data() + at, std::min(kValuesPerQuery, values.size() - at));
    if (auto done = append_songs(db, batch, column, rest, texts, songs); !done) return err(done.error());
  }
  return songs;
}

}  // namespace

Json to_json(const SetlistImportResult& result) {
  Json songs = Json::array();
  for (const Song& song : result.songs) songs.push_back(song_to_json(song));
  return Json{{"songs", std::move(songs)}, {"notFoundTitles", result.not_found_titles}};
}

Result<std::vector<Song>> find_songs_by_api_ids(sqlite3* db, const std::vector<std::string>& ids) {
  return find_songs(db, ids, "s.api_id", "",
                    {"Erro ao preparar busca por api_ids: {}", "Erro ao executar busca por api_ids: {}"});
}

// The collation on the left of IN governs every comparison in the list. Songs linked to the
// catalogue are left out, because they can only be matched by their id.
Result<std::vector<Song>> find_songs_by_titles(sqlite3* db, const std::vector<std::string>& titles) {
  return find_songs(db, titles, "s.title COLLATE NOCASE", " AND s.api_id IS NULL ORDER BY LOWER(s.title), c.name, s.id",
                    {"Erro ao preparar busca por títulos: {}", "Erro ao executar busca por títulos: {}"});
}

std::vector<std::string> items_without_api_match(const std::vector<api::SetlistItem>& items,
                                                 const std::unordered_map<std::string, Song>& by_api_id) {
  std::vector<std::string> titles;
  std::unordered_set<std::string> seen;
  for (const api::SetlistItem& item : items) {
    if (by_api_id.count(item.id)) continue;
    // The key decides what counts as a repeat, while the list gets the trimmed title in its own
    // case: " Abc " followed by "abc" yields only "Abc".
    if (seen.insert(title_key(item.title)).second) titles.emplace_back(trim_white_space(item.title));
  }
  return titles;
}

Result<SetlistImportResult> import_setlist(DbState& state, const api::SongsApi& api, const std::string& setlist_id) {
  auto items = api::fetch_setlist(api, setlist_id);  // no lock while the network is waited on
  if (!items) return std::move(items).take_error();
  // A setlist may name a song twice, but find_songs needs each value once, or a song could come
  // back from two batches.
  std::vector<std::string> ids;
  std::unordered_set<std::string> seen_ids;
  for (const api::SetlistItem& item : *items)
    if (seen_ids.insert(item.id).second) ids.push_back(item.id);

  SetlistImportResult result;
  // Held until the return, so both lookups see the same library with no other lock holder's change
  // between them.
  std::lock_guard lock(state.mutex);
  sqlite3* db = state.connection.get();
  auto by_id_rows = find_songs_by_api_ids(db, ids);
  if (!by_id_rows) return std::move(by_id_rows).take_error();
  std::unordered_map<std::string, Song> by_api_id;
  for (Song& song : *by_id_rows)
    if (song.api_id) by_api_id[*song.api_id] = std::move(song);

  std::unordered_map<std::string, std::vector<Song>> by_title;
  if (auto titles = items_without_api_match(*items, by_api_id); !titles.empty()) {
    auto rows = find_songs_by_titles(db, titles);
    if (!rows) return std::move(rows).take_error();
    // The key is computed before the song is moved. Songs whose titles differ only in case share a
    // group, and the group's size later tells whether the title is unambiguous.
    for (Song& song : *rows) by_title[title_key(song.title)].push_back(std::move(song));
  }

  for (const api::SetlistItem& item : *items) {
    if (auto it = by_api_id.find(item.id); it != by_api_id.end()) {
      // Copied rather than moved, since a later item with the same id must find the song intact.
      result.songs.push_back(it->second);
      continue;
    }
    auto group = by_title.find(title_key(item.title));
    // Exactly one candidate is required: with two unlinked songs of the same title there is
    // nothing to choose by, so the item's title is reported instead.
    if (group != by_title.end() && group->second.size() == 1) result.songs.push_back(group->second.front());
    else result.not_found_titles.push_back(item.title);  // none, or an ambiguous title
  }
  return result;
}

}  // namespace tessivo::sync
