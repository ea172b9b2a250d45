#pragma once
// Finds the local songs of a remote setlist: fetches it from the songs API (without the database's lock),
// then matches by catalogue id first and by title for unlinked songs. Writes nothing.
#include <sqlite3.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "api/songs_api.h"
#include "db/connection.h"
#include "db/songs.h"
#include "support/json.h"
#include "support/result.h"

namespace tessivo::sync {

struct SetlistImportResult {
  std::vector<Song> songs;                    // one per matched item, in setlist order
  std::vector<std::string> not_found_titles;  // as the setlist gave them
};

// {songs, notFoundTitles}.
Json to_json(const SetlistImportResult& result);
inline void to_json(Json& json, const SetlistImportResult& result) { json = to_json(result); }

Result<std::vector<Song>> find_songs_by_api_ids(sqlite3* db, const std::vector<std::string>& ids);
// Unlinked songs whose title (ASCII case folded) is in the list.
Result<std::vector<Song>> find_songs_by_titles(sqlite3* db, const std::vector<std::string>& titles);

// The trimmed titles to look up: items not matched by id, one per distinct title key, first form kept.
std::vector<std::string> items_without_api_match(const std::vector<api::SetlistItem>& items,
                                                 const std::unordered_map<std::string, Song>& by_api_id);

// Command: fetch without any lock, then both lookups and the matching under the lock.
Result<SetlistImportResult> import_setlist(DbState& state, const api::SongsApi& api, const std::string& setlist_id);

}  // namespace tessivo::sync
