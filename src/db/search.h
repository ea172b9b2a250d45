#pragma once
// The song search behind the search box: list, number and full-text modes, one page at a time.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "db/search_rank.h"
#include "db/songs.h"
#include "support/json.h"
#include "support/result.h"

namespace tessivo {

struct SongSearchPage {
  std::vector<Song> songs;
  std::int64_t total_count = 0;
};

// {"songs": [...], "total_count": n}, the songs in their camelCase form.
Json to_json(const SongSearchPage& page);
inline void to_json(Json& json, const SongSearchPage& page) { json = to_json(page); }

// One page of songs for what was typed: blank lists the collection, digits search by number, anything else
// by full text. `category` is a collection name or "Todas". The caller holds the DbState lock.
Result<SongSearchPage> search_songs_page(sqlite3* db, std::string_view query, std::string_view category,
                                         std::uint32_t limit, std::uint32_t offset);

// The command: a page of at most `limit` songs (100 when not given, never more than 500) from `offset`,
// under the database lock.
Result<SongSearchPage> search_songs(DbState& db, std::string_view query, std::string_view category,
                                    std::optional<std::uint32_t> limit, std::optional<std::uint32_t> offset);

}  // namespace tessivo
