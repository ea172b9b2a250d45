#pragma once
// Puts a generated library into a benchmark's database: a private data folder, the program's own schema,
// and the songs written in one transaction.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "db/connection.h"
#include "db/migrations.h"
#include "db/statement.h"
#include "library_gen.h"

namespace tessivo::bench {

// A fresh XDG_DATA_HOME under the temporary folder (with the program's data folder in it), made this
// process's own.
inline Result<std::filesystem::path> private_data_home(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) return err("mkdtemp");
  setenv("XDG_DATA_HOME", pattern.c_str(), 1);
  std::filesystem::create_directories(std::filesystem::path(pattern) / "tessivo");
  return std::filesystem::path(pattern);
}

// The database the program would open, with its migrations run.
inline Result<Connection> open_migrated_database() {
  auto conn = open_database();
  if (!conn) return std::move(conn).take_error();
  if (auto migrated = run_migrations(conn->get()); !migrated) return std::move(migrated).take_error();
  return std::move(*conn);
}

inline Status insert_library(sqlite3* db, const std::vector<GeneratedSong>& songs) {
  if (auto begun = execute_batch(db, "BEGIN"); !begun) return begun;
  for (auto name : kCollections)
    if (auto made = execute(db, "INSERT OR IGNORE INTO collections (name) VALUES (?1)", name); !made)
      return std::move(made).take_error();
  auto insert = prepare_statement(db,
                                  "INSERT INTO songs (title, content, collection_id, number, theme_name, override) "
                                  "VALUES (?1, ?2, (SELECT id FROM collections WHERE name = ?3), ?4, 'Louvor', 0)");
  if (!insert) return std::move(insert).take_error();
  for (const auto& song : songs) {
    sqlite3_reset(insert->get());
    auto bound = bind_all(db, insert->get(), std::string_view(song.title), std::string_view(song.content),
                          std::string_view(song.collection), song.number);
    if (!bound) return bound;
    if (auto ran = run_statement(db, insert->get()); !ran) return std::move(ran).take_error();
  }
  return execute_batch(db, "COMMIT");
}

}  // namespace tessivo::bench
