// Writes a generated song library into the data folder of XDG_DATA_HOME (the database the program opens at
// start), for the live-path benchmark: bench_seed_library COUNT.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "db/connection.h"
#include "db/data_dir.h"
#include "db/migrations.h"
#include "db/statement.h"
#include "library_gen.h"

using namespace tessivo;

namespace {
[[noreturn]] void fail(const std::string& what) {
  fmt::print(stderr, "seed_library: {}\n", what);
  std::exit(1);
}
}  // namespace

int main(int argc, char** argv) {
  const size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10000;
  auto dir = app_data_dir();
  if (!dir) fail(dir.error());
  std::filesystem::create_directories(*dir);
  auto conn = open_database();
  if (!conn) fail(conn.error());
  sqlite3* db = conn->get();
  if (auto migrated = run_migrations(db); !migrated) fail(migrated.error());
  if (auto begun = execute_batch(db, "BEGIN"); !begun) fail(begun.error());
  for (auto name : bench::kCollections)
    if (auto made = execute(db, "INSERT OR IGNORE INTO collections (name) VALUES (?1)", name); !made) fail(made.error());
  auto insert = prepare_statement(db,
                                  "INSERT INTO songs (title, content, collection_id, number, theme_name, override) "
                                  "VALUES (?1, ?2, (SELECT id FROM collections WHERE name = ?3), ?4, 'Louvor', 0)");
  if (!insert) fail(insert.error());
  for (const auto& song : bench::generate_library(count)) {
    sqlite3_reset(insert->get());
    auto bound = bind_all(db, insert->get(), std::string_view(song.title), std::string_view(song.content),
                          std::string_view(song.collection), song.number);
    if (!bound) fail(bound.error());
    if (auto ran = run_statement(db, insert->get()); !ran) fail(ran.error());
  }
  if (auto done = execute_batch(db, "COMMIT"); !done) fail(done.error());
  fmt::print("seed_library: {} songs in {}\n", count, (*dir / "zorvane.db").string());
  return 0;
}
