/*
 * Turns song rows into Song records and JSON, and carries out the hand edits on the songs table.
 * Insert and update start alike: trim the title, refuse an empty one, measure title and lyrics,
 * and only then look up or create the collection, so a refused text creates none. They part over
 * duplicate titles: insert lets the unique constraint speak, while update asks with a query first.
 * Both write override 1.
 */
#include "db/songs.h"

#include <limits>

#include <fmt/format.h>

#include "db/collections.h"
#include "db/song_limits.h"
#include "db/statement.h"
#include "db/text.h"

namespace tessivo {

namespace {

// All or nothing: ["a","b"] gives two lines, ["a",1] gives no subtitle at all, and [] gives a
// present but empty list.
std::optional<std::vector<std::string>> parse_subtitle(const std::string& text) {
  auto json = parse_json_strict(text);
  if (!json || !json->is_array()) return std::nullopt;
  std::vector<std::string> lines;
  for (const auto& item : *json) {
    if (!item.is_string()) return std::nullopt;
    lines.push_back(item.get<std::string>());
  }
  return lines;
}

// The storage class is checked before the read, so a text '1' counts as false instead of being
// converted. Among integers 1 and -1 are true, while 0 and 2147483648, one past the 32-bit
// maximum, are false.
bool read_override(sqlite3_stmt* stmt, int index) {
  if (sqlite3_column_type(stmt, index) != SQLITE_INTEGER) return false;
  const sqlite3_int64 value = sqlite3_column_int64(stmt, index);
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
    return false;
  return value != 0;
}


// Formatted through fmt::runtime, so the compiler does not check it: keep exactly one placeholder,
// for the title.
const char* const kDuplicateTitle = "Já existe um louvor com o título '{}' nesta coleção";

}  // namespace

// Columns are read by position from `first` on, so their order must match kSongColumns; with
// `first` 2 the title comes from column 3.
Result<Song> read_song_row(sqlite3_stmt* stmt, int first) {
  Song song;
  Error failure;
  bool failed = false;
  // Keeps the first failure only. The column reads after it still run, but their results are
  // dropped, so the error names the earliest bad column.
  auto take = [&](auto result, auto& field) {
    if (failed) return;
    if (!result) {
      failure = std::move(result).take_error();
      failed = true;
      return;
    }
    field = std::move(*result);
  };
  take(column_int64(stmt, first + 0), song.id);
  take(column_text(stmt, first + 1), song.title);
  take(column_text(stmt, first + 2), song.content);
  take(column_text(stmt, first + 3), song.collection);
  take(column_optional_text(stmt, first + 4), song.api_id);
  take(column_optional_int64(stmt, first + 5), song.number);
  take(column_optional_text(stmt, first + 6), song.theme_name);
  song.is_override = read_override(stmt, first + 7);
  take(column_optional_text(stmt, first + 8), song.added_at);
  take(column_optional_text(stmt, first + 9), song.audio_url);
  std::optional<std::string> subtitle;
  take(column_optional_text(stmt, first + 10), subtitle);
  if (failed) return failure;
  // Reached only when the column reads succeeded; a malformed subtitle leaves the field empty and
  // the song is still returned.
  if (subtitle) song.subtitle = parse_subtitle(*subtitle);
  return song;
}

Json song_to_json(const Song& song) {
  Json json = Json::object();
  json["id"] = song.id;
  json["title"] = song.title;
  json["content"] = song.content;
  json["collection"] = song.collection;
  json["apiId"] = or_null(song.api_id);
  json["number"] = or_null(song.number);
  json["themeName"] = or_null(song.theme_name);
  json["isOverride"] = song.is_override;
  json["addedAt"] = or_null(song.added_at);
  json["audioUrl"] = or_null(song.audio_url);
  json["subtitle"] = or_null(song.subtitle);
  return json;
}

Status insert_song_row(sqlite3* db, std::string_view title, std::string_view content,
                       std::string_view collection_name, std::optional<std::int64_t> number) {
  const std::string_view trimmed = trim_white_space(title);
  if (trimmed.empty()) return err("Título não pode ser vazio");
  // The trimmed title is what counts, so blanks around it use up none of the limit; a song of
  // exactly the limit passes.
  if (const size_t bytes = song_text_bytes(trimmed, content); bytes > kMaxSongTextBytes)
    return err(song_too_long_text(bytes));
  auto collection_id = get_or_create_collection(db, collection_name);
  if (!collection_id) return err(fmt::format("Erro ao buscar/criar coleção: {}", collection_id.error()));

  auto inserted = execute(db,
                          "INSERT INTO songs (title, content, collection_id, number, override) "
                          "VALUES (?1, ?2, ?3, ?4, 1)",
                          trimmed, content, *collection_id, number);
  if (!inserted) {
    // The extended code separates a unique violation from other constraint failures, such as NOT
    // NULL, that share the same primary code. Read it before another call on this connection
    // replaces it.
    if (sqlite3_extended_errcode(db) == SQLITE_CONSTRAINT_UNIQUE)
      return err(fmt::format(fmt::runtime(kDuplicateTitle), trimmed));
    return err(fmt::format("Erro ao inserir louvor: {}", inserted.error()));
  }
  return ok_status();
}

Status update_song_row(sqlite3* db, std::int64_t id, std::string_view new_title, std::string_view content,
                       std::string_view collection_name, std::optional<std::int64_t> number) {
  const std::string_view trimmed = trim_white_space(new_title);
  if (trimmed.empty()) return err("Título não pode ser vazio");
  if (const size_t bytes = song_text_bytes(trimmed, content); bytes > kMaxSongTextBytes)
    return err(song_too_long_text(bytes));
  auto collection_id = get_or_create_collection(db, collection_name);
  if (!collection_id) return err(fmt::format("Erro ao buscar/criar coleção: {}", collection_id.error()));

  {
    // The enclosing block finalizes the count statement before the UPDATE runs.
    auto duplicate_error = [](const std::string& text) {
      return err(fmt::format("Erro ao verificar duplicata: {}", text));
    };
    // `id != ?3` leaves out the song itself, so it can keep its title or change only its case.
    // Under the collation "Água" equals "água" but not "Agua". The collation must be registered on
    // this connection, or the prepare fails.
    auto stmt = prepare_statement(
        db, "SELECT COUNT(*) > 0 FROM songs WHERE title = ?1 COLLATE pt_title AND collection_id = ?2 AND id != ?3");
    if (!stmt) return duplicate_error(stmt.error());
    if (auto bound = bind_all(db, stmt->get(), trimmed, *collection_id, id); !bound)
      return duplicate_error(bound.error());
    auto row = step_row(db, stmt->get());
    if (!row) return duplicate_error(row.error());
    // COUNT without GROUP BY yields one row even when nothing matches, so this is only a guard.
    if (!*row) return duplicate_error("Query returned no rows");
    auto exists = column_int64(stmt->get(), 0);
    if (!exists) return duplicate_error(exists.error());
    if (*exists != 0) return err(fmt::format(fmt::runtime(kDuplicateTitle), trimmed));
  }

  auto changed = execute(db,
                         "UPDATE songs SET title = ?1, content = ?2, collection_id = ?3, number = ?4, override = 1 "
                         "WHERE id = ?5",
                         trimmed, content, *collection_id, number, id);
  if (!changed) return err(fmt::format("Erro ao atualizar louvor: {}", changed.error()));
  // SQLite counts the rows the WHERE matched, even if the new values equal the old ones, so zero
  // means that the id does not exist.
  if (*changed == 0) return err(fmt::format("Louvor com id {} não encontrado", id));
  return ok_status();
}

// Deleting the same id twice gives the not-found error the second time, since no row is changed.
Status delete_song_row(sqlite3* db, std::int64_t id) {
  auto deleted = execute(db, "DELETE FROM songs WHERE id = ?1", id);
  if (!deleted) return err(fmt::format("Erro ao deletar louvor: {}", deleted.error()));
  if (*deleted == 0) return err(fmt::format("Louvor com id {} não encontrado", id));
  return ok_status();
}

}  // namespace tessivo
