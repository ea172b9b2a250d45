#pragma once
// The song record as the pages see it, and the hand edits of the library: add, edit, delete.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"
#include "support/result.h"

namespace tessivo {

struct Song {
  std::int64_t id = 0;
  std::string title;
  std::string content;
  std::string collection;  // the collection's name
  std::optional<std::string> api_id;
  std::optional<std::int64_t> number;
  std::optional<std::string> theme_name;
  bool is_override = false;
  std::optional<std::string> added_at;
  std::optional<std::string> audio_url;
  std::optional<std::vector<std::string>> subtitle;
};

// The columns every song query selects, in the order read_song_row expects them, and the join they need.
inline constexpr std::string_view kSongColumns =
    "s.id, s.title, s.content, c.name, s.api_id, s.number, s.theme_name, s.override, s.added_at, s.audio_url, "
    "s.subtitle";
inline constexpr std::string_view kSongsJoinCollections = "songs s JOIN collections c ON s.collection_id = c.id";

// Reads the current row (kSongColumns from column `first` on). A subtitle that is not a JSON array of strings
// and an override that is not a 32-bit integer are not errors; any other ill-typed column is, with the
// library's text for the caller to wrap.
Result<Song> read_song_row(sqlite3_stmt* stmt, int first = 0);

// The eleven camelCase keys in order, null for absent values:
// id, title, content, collection, apiId, number, themeName, isOverride, addedAt, audioUrl, subtitle.
Json song_to_json(const Song& song);
inline void to_json(Json& json, const Song& song) { json = song_to_json(song); }

// Adds the user's own song (override 1); the collection is created when missing.
Status insert_song_row(sqlite3* db, std::string_view title, std::string_view content,
                       std::string_view collection_name, std::optional<std::int64_t> number);

// Edits title, lyrics, collection and number and marks the song as the user's (override 1).
Status update_song_row(sqlite3* db, std::int64_t id, std::string_view new_title, std::string_view content,
                       std::string_view collection_name, std::optional<std::int64_t> number);

Status delete_song_row(sqlite3* db, std::int64_t id);

}  // namespace tessivo
