/*
 * Brings the local songs in line with a remote catalogue, matching rows to records through api_id.
 * sync_songs_cmd downloads the records, then holds the database mutex while apply_remote_songs
 * merges them in one transaction. A library with no linked song is first linked by title. Then the
 * linked rows are read into a map, each record is updated, inserted or attached to a matching
 * local song, and linked rows the catalogue no longer lists are deleted. Overridden songs keep
 * their title and content and are not deleted. An error from the merge rolls the whole transaction
 * back.
 */
#include "sync/catalogue_sync.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "db/collections.h"
#include "db/settings.h"
#include "db/song_limits.h"
#include "db/statement.h"
#include "db/text.h"
#include "support/log.h"
#include "support/time.h"
#include "sync/text_rules.h"

namespace tessivo::sync {

namespace {

// A local row already tied to a remote record; `overridden` limits the merge to its theme name and
// spares it from deletion.
struct Linked {
  std::int64_t id = 0;
  bool overridden = false;
};

// `override` read as a 32-bit integer; anything else (NULL, text, out of range) is not readable.
std::optional<bool> read_override(sqlite3_stmt* stmt, int column) {
  if (sqlite3_column_type(stmt, column) != SQLITE_INTEGER) return std::nullopt;
  sqlite3_int64 value = sqlite3_column_int64(stmt, column);
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return value != 0;
}

// Zero and negative numbers are treated like a missing one.
std::optional<std::int64_t> sync_number(const api::ApiZorvane& record) {
  if (record.number && *record.number > 0) return record.number;
  return std::nullopt;
}

std::optional<std::string> subtitle_text(const api::ApiZorvane& record) {
  if (!record.subtitle) return std::nullopt;
  return to_json_text(Json(*record.subtitle));
}

// What a record leaves in the library beside its number: every text as it is stored, the subtitle as its
// JSON text (a block adds its quotes and comma, however short it is).
size_t stored_text_bytes(const api::ApiZorvane& record, const std::optional<std::string>& subtitle) {
  return song_text_bytes(record.title, record.lyrics) + record.id.size() + record.theme_name.size() +
         (record.audio_url ? record.audio_url->size() : 0) + (subtitle ? subtitle->size() : 0);
}

// `format` must hold one "{}" for the text. It is chosen at run time, so fmt cannot check it at
// compile time and fmt::runtime is needed.
Error wrap(const char* format, const std::string& text) { return err(fmt::format(fmt::runtime(format), text)); }

Result<std::unordered_map<std::string, std::int64_t>> read_collection_map(sqlite3* db) {
  auto stmt = prepare_statement(db, "SELECT id, name FROM collections");
  if (!stmt) return wrap("Erro ao carregar coleções: {}", stmt.error());
  std::unordered_map<std::string, std::int64_t> map;
  bool first = true;  // the first step starts the query
  while (true) {
    auto row = step_row(db, stmt->get());
    if (!row) return wrap(first ? "Erro ao iterar coleções: {}" : "Erro ao ler coleção: {}", row.error());
    first = false;
    if (!*row) break;
    auto id = column_int64(stmt->get(), 0);
    auto name = column_text(stmt->get(), 1);
    if (!id) return wrap("Erro ao ler coleção: {}", id.error());
    if (!name) return wrap("Erro ao ler coleção: {}", name.error());
    // Keyed by the exact name; if two rows share one, the row read last wins.
    map[*name] = *id;
  }
  return map;
}

// First sync: link each unlinked local song to the record of its title in its collection.
Status link_by_title(sqlite3* db, const std::vector<api::ApiZorvane>& records) {
  auto collections = read_collection_map(db);
  if (!collections) return std::move(collections).take_error();
  for (const api::ApiZorvane& record : records) {
    // The remote name is mapped to a local one before the lookup, just as merge_record does, so
    // both passes aim at the same collection.
    auto it = collections->find(local_collection_for(record.collection_name));
    if (it == collections->end()) continue;  // this pass creates no collection
    // A failure links nothing for this record; the main pass still sees it.
    (void)execute(db,
                  "UPDATE songs SET api_id = ?1, number = ?2, theme_name = ?3 "
                  "WHERE title = ?4 COLLATE pt_title AND collection_id = ?5 AND api_id IS NULL",
                  record.id, sync_number(record), record.theme_name, trim_white_space(record.title), it->second);
  }
  return ok_status();
}

Result<std::unordered_map<std::string, Linked>> read_linked_map(sqlite3* db) {
  auto stmt = prepare_statement(db, "SELECT id, api_id, override FROM songs WHERE api_id IS NOT NULL");
  if (!stmt) return wrap("Erro ao carregar songs locais: {}", stmt.error());
  std::unordered_map<std::string, Linked> map;
  bool first = true;
  while (true) {
    auto row = step_row(db, stmt->get());
    if (!row) return wrap(first ? "Erro ao iterar songs: {}" : "Erro ao ler song: {}", row.error());
    first = false;
    if (!*row) break;
    auto id = column_int64(stmt->get(), 0);
    auto api_id = column_text(stmt->get(), 1);
    if (!id) return wrap("Erro ao ler song: {}", id.error());
    if (!api_id) return wrap("Erro ao ler song: {}", api_id.error());
    // An override that cannot be read counts as false here, whereas query_conflicting_song_row
    // answers an error for it.
    map[*api_id] = Linked{*id, read_override(stmt->get(), 2).value_or(false)};
  }
  return map;
}

// One record of the main pass.
Status merge_record(sqlite3* db, const api::ApiZorvane& record,
                    const std::unordered_map<std::string, Linked>& linked, SyncResult& counts) {
  // Runs before the song is looked up, so a missing collection is created even when the record
  // then changes no song.
  auto collection_id = get_or_create_collection(db, local_collection_for(record.collection_name));
  if (!collection_id) return wrap("Erro ao buscar/criar coleção: {}", collection_id.error());
  const std::string title(trim_white_space(record.title));
  const auto number = sync_number(record);
  const auto subtitle = subtitle_text(record);

  if (auto it = linked.find(record.id); it != linked.end()) {
    const Linked& song = it->second;
    if (song.overridden) {
      // A theme name of "-" does not replace the local one, and the song is not counted as
      // updated.
      if (record.theme_name == "-") return ok_status();
      auto done = execute(db, "UPDATE songs SET theme_name = ?1 WHERE id = ?2", record.theme_name, song.id);
      if (!done) return wrap("Erro ao atualizar theme_name: {}", done.error());
    } else {
      auto done = execute(db,
                          "UPDATE songs SET number = ?1, title = ?2, content = ?3, collection_id = ?4, "
                          "theme_name = ?5, audio_url = ?6, subtitle = ?7 WHERE id = ?8",
                          number, title, record.lyrics, *collection_id, record.theme_name, record.audio_url, subtitle,
                          song.id);
      if (!done) return wrap("Erro ao atualizar song: {}", done.error());
    }
    // Counts each linked song written, even when the new values equal the old ones.
    ++counts.updated;
    return ok_status();
  }

  const std::string added_at = format_rfc3339();
  // OR IGNORE turns a broken constraint, such as a duplicate, into zero inserted rows instead of
  // an error; the code after the count check then looks for the local song in the way.
  auto inserted = execute(db,
                          "INSERT OR IGNORE INTO songs (api_id, number, title, content, collection_id, theme_name, "
                          "override, added_at, audio_url, subtitle) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, ?7, ?8, ?9)",
                          record.id, number, title, record.lyrics, *collection_id, record.theme_name, added_at,
                          record.audio_url, subtitle);
  if (!inserted) return wrap("Erro ao inserir song: {}", inserted.error());
  if (*inserted > 0) {
    ++counts.added;
    return ok_status();
  }
  auto conflicting = query_conflicting_song_row(db, title, *collection_id);
  if (!conflicting) return wrap("Erro ao buscar song conflitante: {}", conflicting.error());
  // No unlinked song of that title in the collection: the record is passed over without an error
  // and without being counted.
  if (!conflicting->has_value()) return ok_status();
  const ConflictingSong& local = **conflicting;
  // The same title is not enough to link: the lyrics must also score at least 0.9. At 0.89 the
  // local song stays unlinked and the record is not stored; at 0.9 it is linked.
  if (word_jaccard_similarity(local.content, record.lyrics) < 0.9) return ok_status();
  // An overridden song gains the link and perhaps a theme name, but its number, title, content and
  // collection stay local. Once linked, later syncs find it through the map instead of by title.
  if (local.overridden) {
    auto done = execute(db,
                        "UPDATE songs SET api_id = ?1, theme_name = CASE WHEN ?2 != '-' THEN ?2 ELSE theme_name END "
                        "WHERE id = ?3",
                        record.id, record.theme_name, local.id);
    if (!done) return wrap("Erro ao atribuir api_id (override): {}", done.error());
  } else {
    auto done = execute(db,
                        "UPDATE songs SET api_id = ?1, number = ?2, title = ?3, content = ?4, collection_id = ?5, "
                        "theme_name = ?6, audio_url = ?7, subtitle = ?8 WHERE id = ?9",
                        record.id, number, title, record.lyrics, *collection_id, record.theme_name, record.audio_url,
                        subtitle, local.id);
    if (!done) return wrap("Erro ao atribuir api_id: {}", done.error());
  }
  ++counts.updated;
  return ok_status();
}

Result<SyncResult> merge_inside_transaction(sqlite3* db, const std::vector<api::ApiZorvane>& records,
                                            const std::vector<std::string>& skipped_ids) {
  // Answers 1 or 0. Title linking runs only at 0, so once one song is linked, unlinked songs are
  // reached only through the conflict path in merge_record.
  auto stmt = prepare_statement(db, "SELECT COUNT(*) > 0 FROM songs WHERE api_id IS NOT NULL");
  if (!stmt) return wrap("Erro ao verificar api_ids: {}", stmt.error());
  auto row = step_row(db, stmt->get());
  if (!row || !*row) return wrap("Erro ao verificar api_ids: {}", row ? "no row" : row.error());
  auto any_linked = column_int64(stmt->get(), 0);
  if (!any_linked) return wrap("Erro ao verificar api_ids: {}", any_linked.error());
  // Ends the finished query, so it does not stay open across the writes that follow.
  stmt->reset();
  if (*any_linked == 0)
    if (auto linked = link_by_title(db, records); !linked) return std::move(linked).take_error();

  std::unordered_set<std::string> remote_ids;
  for (const api::ApiZorvane& record : records) remote_ids.insert(record.id);
  // Skipped ids count as present; without them the deletion loop would remove the stored copy of a
  // song that has grown past the limit.
  remote_ids.insert(skipped_ids.begin(), skipped_ids.end());
  // Read after the title linking, so songs linked just now are updated by the main pass and not
  // treated as new.
  auto linked = read_linked_map(db);
  if (!linked) return std::move(linked).take_error();

  SyncResult counts;
  counts.skipped = skipped_ids.size();
  for (const api::ApiZorvane& record : records)
    if (auto merged = merge_record(db, record, *linked, counts); !merged) return std::move(merged).take_error();

  // Walks the map read before the main pass, so songs inserted or attached during it are not
  // candidates, nor are songs without an api_id. With a, b and c linked, a in the records and b
  // skipped, only c is deleted, unless it is overridden. An empty catalogue would delete every
  // linked song that is not overridden.
  for (const auto& [api_id, song] : *linked) {
    if (remote_ids.count(api_id) || song.overridden) continue;
    auto done = execute(db, "DELETE FROM songs WHERE id = ?1", song.id);
    if (!done) return wrap("Erro ao remover song: {}", done.error());
    ++counts.removed;
  }
  return counts;
}

}  // namespace

Json to_json(const SyncResult& result) {
  return Json{{"updated", result.updated}, {"added", result.added}, {"removed", result.removed}, {"skipped", result.skipped}};
}

// Names are compared exactly, accents and capitals included; any other name, even an empty one,
// falls into "Avulsos".
std::string local_collection_for(std::string_view collection_name) {
  if (collection_name == "Coletânea KTZ") return "Coletânea";
  if (collection_name == "Crianças, Intermediários e Adolescentes") return "CIA";
  return "Avulsos";
}

Result<std::optional<ConflictingSong>> query_conflicting_song_row(sqlite3* db, std::string_view title,
                                                                  std::int64_t collection_id) {
  // The pt_title collation has to be registered on this connection, or preparing the statement
  // fails. If several songs match, only the first row is used.
  auto stmt = prepare_statement(db,
                                "SELECT id, content, override FROM songs "
                                "WHERE title = ?1 COLLATE pt_title AND collection_id = ?2 AND api_id IS NULL");
  if (!stmt) return std::move(stmt).take_error();
  if (auto bound = bind_all(db, stmt->get(), title, collection_id); !bound) return std::move(bound).take_error();
  auto row = step_row(db, stmt->get());
  if (!row) return std::move(row).take_error();
  if (!*row) return std::optional<ConflictingSong>();
  auto id = column_int64(stmt->get(), 0);
  if (!id) return std::move(id).take_error();
  auto content = column_text(stmt->get(), 1);
  if (!content) return std::move(content).take_error();
  auto overridden = read_override(stmt->get(), 2);
  // Stops with an error instead of guessing, since a wrong guess could overwrite a song meant to
  // keep its local text.
  if (!overridden) return err("override não é um inteiro de 32 bits");
  return std::optional<ConflictingSong>(ConflictingSong{*id, std::move(*content), *overridden});
}

Result<SyncResult> apply_remote_songs(sqlite3* db, std::vector<api::ApiZorvane> records) {
  // A deferred transaction takes no lock until its first statement needs one.
  if (auto begun = execute_batch(db, "BEGIN DEFERRED"); !begun) return wrap("Erro ao iniciar transação: {}", begun.error());
  auto rollback = [db] {
    // SQLite ends the transaction by itself after some errors. Autocommit is then on again, and a
    // ROLLBACK would fail for want of a transaction.
    if (!sqlite3_get_autocommit(db)) (void)execute_batch(db, "ROLLBACK");
  };
  // A record above the song limit is never stored. Its id still counts as listed: a copy stored before it
  // grew stays as it was.
  std::vector<std::string> skipped_ids;
  // Done before the merge, so an oversized record takes no part in linking by title either. A
  // record exactly at the limit is kept.
  std::erase_if(records, [&](const api::ApiZorvane& record) {
    if (stored_text_bytes(record, subtitle_text(record)) <= kMaxSongTextBytes) return false;
    skipped_ids.push_back(record.id);
    return true;
  });
  auto counts = merge_inside_transaction(db, records, skipped_ids);
  if (!counts) {
    rollback();
    return counts;
  }
  if (auto committed = execute_batch(db, "COMMIT"); !committed) {
    // A COMMIT that fails, for example because the database is busy, can leave the transaction
    // open; it must be closed before the connection is used again.
    rollback();
    return wrap("Erro ao commitar transação: {}", committed.error());
  }
  return counts;
}

Result<SyncResult> sync_songs_cmd(DbState& state, const api::SongsApi& api) {
  auto records = api::fetch_song_catalogue(api);  // no lock while the network is waited on
  if (!records) return std::move(records).take_error();
  // Held to the end of the function, so no other holder of this mutex runs between the merge and
  // the saving of its time.
  std::lock_guard lock(state.mutex);
  sqlite3* db = state.connection.get();
  auto counts = apply_remote_songs(db, std::move(*records));
  if (!counts) return counts;
  // Written after the commit, so a failed merge leaves the previous time in place. If this write
  // fails, the caller gets an error although the songs are already stored.
  if (auto saved = set_setting(db, "last_sync_at", format_rfc3339()); !saved) return std::move(saved).take_error();
  std::string line = fmt::format("[sync] Sincronização concluída: {} atualizados, {} adicionados, {} removidos",
                                 counts->updated, counts->added, counts->removed);
  // The skipped part is added only when there is something to tell; the limit is shown in whole
  // units of 1024 bytes.
  if (counts->skipped > 0)
    line += fmt::format(", {} ignorados por passarem de {} KB", counts->skipped, kMaxSongTextBytes / 1024);
  log_out(line);
  return counts;
}

}  // namespace tessivo::sync
