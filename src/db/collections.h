#pragma once
// Collections: created on first use by name, never renamed or deleted.
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"
#include "support/result.h"

namespace tessivo {

struct CollectionInfo {
  std::string name;
  std::int64_t song_count = 0;
};

// {name, song_count}.
void to_json(Json& json, const CollectionInfo& info);

// The id of the collection with exactly this name (case-sensitive, untrimmed), created when missing.
// The error is the database's own text, for the caller to wrap.
Result<std::int64_t> get_or_create_collection(sqlite3* db, std::string_view name);

// Every collection with its number of songs (0 when empty), in byte order of the names.
Result<std::vector<CollectionInfo>> list_collections_with_counts(sqlite3* db);

}  // namespace tessivo
