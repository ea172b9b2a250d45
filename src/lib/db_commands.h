#pragma once
// The commands over song rows and settings that need nothing but the database (search, sync, imports and
// collections have their own files). Each locks DbState for its whole work on the connection.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/collections.h"
#include "db/connection.h"
#include "db/settings.h"
#include "support/json.h"
#include "support/result.h"

namespace tessivo {

struct InitDatabaseResult {
  std::vector<CollectionInfo> collections;
  SettingsMap settings;
  std::optional<std::string> last_sync_at;
  bool auto_sync_enabled = true;
};
// {collections, settings, lastSyncAt, autoSyncEnabled}, always all four.
void to_json(Json& json, const InitDatabaseResult& result);

// False only for the exact text "false"; a missing row and every other value mean true.
bool auto_sync_from_settings(const SettingsMap& settings);

Result<InitDatabaseResult> init_database(DbState& db);
Status add_song(DbState& db, const std::string& title, const std::string& content, const std::string& collection_name,
                std::optional<int64_t> number);
Status update_song(DbState& db, int64_t id, const std::string& new_title, const std::string& content,
                   const std::string& collection_name, std::optional<int64_t> number);
Status delete_song(DbState& db, int64_t id);
Status save_setting(DbState& db, const std::string& key, const std::string& value);
Result<std::optional<std::string>> get_last_sync_time(DbState& db);
Result<bool> get_auto_sync_enabled(DbState& db);
Status set_auto_sync_enabled(DbState& db, bool enabled);

}  // namespace tessivo
