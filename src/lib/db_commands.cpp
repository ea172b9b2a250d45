/*
 * Carries out the song and settings commands on the one connection in DbState. Each function that
 * takes a DbState locks its mutex first and holds it until it returns, then leaves the SQL to the
 * row and settings functions, whose errors it passes on unchanged. The sync time and the sync
 * switch are ordinary entries of the settings map, read by two small helpers that init_database
 * and the single getters share, so both give the same answer.
 */
#include "lib/db_commands.h"

#include <mutex>

#include "db/songs.h"

namespace tessivo {

// The JSON library finds this by its name and signature when the command table wraps the result.
// `settings` starts as an object, so an empty map is sent as {} and not as null.
void to_json(Json& json, const InitDatabaseResult& r) {
  Json settings = Json::object();
  for (const auto& [key, value] : r.settings) settings[key] = value;
  json = Json::object();
  json["collections"] = r.collections;
  json["settings"] = std::move(settings);
  json["lastSyncAt"] = or_null(r.last_sync_at);
  json["autoSyncEnabled"] = r.auto_sync_enabled;
}

// Sync is on unless the stored text is exactly "false": a missing entry, "0" or "False" all count
// as on.
bool auto_sync_from_settings(const SettingsMap& settings) {
  auto it = settings.find("auto_sync_enabled");
  return it == settings.end() || it->second != "false";
}

namespace {
std::optional<std::string> last_sync_from(const SettingsMap& settings) {
  auto it = settings.find("last_sync_at");
  if (it == settings.end()) return std::nullopt;
  return it->second;
}
}  // namespace

Result<InitDatabaseResult> init_database(DbState& db) {
  std::lock_guard lock(db.mutex);
  // One hold of the lock: the collections and the settings are one snapshot.
  auto collections = list_collections_with_counts(db.connection.get());
  if (!collections) return std::move(collections).take_error();
  auto settings = get_all_settings(db.connection.get());
  if (!settings) return std::move(settings).take_error();
  InitDatabaseResult r;
  r.collections = std::move(*collections);
  r.last_sync_at = last_sync_from(*settings);
  r.auto_sync_enabled = auto_sync_from_settings(*settings);
  // Moved last, because the two lines above still read from the map.
  r.settings = std::move(*settings);
  return r;
}

Status add_song(DbState& db, const std::string& title, const std::string& content, const std::string& collection_name,
                std::optional<int64_t> number) {
  std::lock_guard lock(db.mutex);
  return insert_song_row(db.connection.get(), title, content, collection_name, number);
}

Status update_song(DbState& db, int64_t id, const std::string& new_title, const std::string& content,
                   const std::string& collection_name, std::optional<int64_t> number) {
  std::lock_guard lock(db.mutex);
  return update_song_row(db.connection.get(), id, new_title, content, collection_name, number);
}

Status delete_song(DbState& db, int64_t id) {
  std::lock_guard lock(db.mutex);
  return delete_song_row(db.connection.get(), id);
}

Status save_setting(DbState& db, const std::string& key, const std::string& value) {
  std::lock_guard lock(db.mutex);
  return set_setting(db.connection.get(), key, value);  // "Erro ao salvar setting: {}" on failure
}

Result<std::optional<std::string>> get_last_sync_time(DbState& db) {
  std::lock_guard lock(db.mutex);
  auto settings = get_all_settings(db.connection.get());
  if (!settings) return std::move(settings).take_error();
  return last_sync_from(*settings);
}

Result<bool> get_auto_sync_enabled(DbState& db) {
  std::lock_guard lock(db.mutex);
  auto settings = get_all_settings(db.connection.get());
  if (!settings) return std::move(settings).take_error();
  return auto_sync_from_settings(*settings);
}

Status set_auto_sync_enabled(DbState& db, bool enabled) {
  std::lock_guard lock(db.mutex);
  // Must write "false" in just this spelling, the one text that auto_sync_from_settings takes as
  // off.
  return set_setting(db.connection.get(), "auto_sync_enabled", enabled ? "true" : "false");
}

}  // namespace tessivo
