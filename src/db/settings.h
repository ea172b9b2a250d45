#pragma once
// The settings table (text key to text value) and the installation identifier kept in it.
#include <sqlite3.h>

#include <map>
#include <string>
#include <string_view>

#include "support/result.h"

namespace tessivo {

using SettingsMap = std::map<std::string, std::string>;

Result<SettingsMap> get_all_settings(sqlite3* db);

// Inserts or replaces one key; the same statement serves every settings write of the program.
Status set_setting(sqlite3* db, std::string_view key, std::string_view value);

// The stored identifier, or a new UUID stored first when the row is missing. A failed read is an error:
// answering a new identity then would replace the stored one.
Result<std::string> get_or_create_installation_id(sqlite3* db);

}  // namespace tessivo
