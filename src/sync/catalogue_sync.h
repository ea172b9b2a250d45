#pragma once
// Brings the local library in line with the remote catalogue: adds what is missing, refreshes linked
// songs, deletes linked songs the catalogue dropped. The operator's own songs (override) are protected.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/songs_api.h"
#include "db/connection.h"
#include "support/json.h"
#include "support/result.h"

namespace tessivo::sync {

struct SyncResult {
  std::uint64_t updated = 0;
  std::uint64_t added = 0;
  std::uint64_t removed = 0;
  std::uint64_t skipped = 0;  // records above the song limit, never stored
};

// {updated, added, removed, skipped}.
Json to_json(const SyncResult& result);
inline void to_json(Json& json, const SyncResult& result) { json = to_json(result); }

// The local collection of a catalogue collection name (exact comparison).
std::string local_collection_for(std::string_view collection_name);

struct ConflictingSong {
  std::int64_t id = 0;
  std::string content;
  bool overridden = false;
};

// The first unlinked song of that title (ASCII case folded) in that collection.
Result<std::optional<ConflictingSong>> query_conflicting_song_row(sqlite3* db, std::string_view title,
                                                                  std::int64_t collection_id);

// The whole merge in one transaction; any failure rolls everything back. The caller holds the lock.
Result<SyncResult> apply_remote_songs(sqlite3* db, std::vector<api::ApiZorvane> records);

// Command: fetch without any lock, merge under the lock, record `last_sync_at`, log one line.
Result<SyncResult> sync_songs_cmd(DbState& state, const api::SongsApi& api);

}  // namespace tessivo::sync
