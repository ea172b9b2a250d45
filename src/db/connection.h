#pragma once
// The one database connection of the process and how it comes to exist.
#include <sqlite3.h>

#include <filesystem>
#include <future>
#include <memory>
#include <mutex>

#include "support/result.h"

namespace tessivo {

struct ConnectionCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

// Every use of the connection, reading rows included, happens while `mutex` is held: SQLite is opened
// without its own mutex. Shared as std::shared_ptr<DbState> by the shell's states and the telemetry task.
struct WriteGate;
struct DbState {
  std::mutex mutex;
  std::shared_ptr<const WriteGate> write_gate;  // what the connection's authorizer reads: it outlives it
  Connection connection;
};

// Makes sure the database file exists in the data folder, copying the seed on first start.
// An existing database is never touched and the seed is then not looked at.
Status ensure_database_file(const std::filesystem::path& seed_path);

// Opens the database file of the data folder: read-write, created when missing, URI names, no SQLite mutex,
// extended result codes, 5000 ms busy timeout, foreign keys enforced.
Result<Connection> open_database();

// SQLite's quick check of the whole file (every b-tree page, record and the free list; not whether each index
// matches its table): a damaged file answers what the check found first; a file that is not a database
// passes, for the first statement to name. It only reads, so it runs before anything writes to the file.
Status quick_check_database(sqlite3* db);

// The quick check of the database file at `path`, on a connection and a thread of its own, so that start-up
// goes on beside it. The error is the finding (or why the file could not be opened for it).
std::shared_future<Status> start_quick_check(const std::filesystem::path& path);

// Holds every statement that would change the database, as it is prepared, until `verdict` answers; a failed
// verdict refuses them ("not authorized"). Reads go on meanwhile. The gate must outlive the connection.
struct WriteGate {
  std::shared_future<Status> verdict;
};
void hold_writes_until_checked(sqlite3* db, const WriteGate& gate);

}  // namespace tessivo
