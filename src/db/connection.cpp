#include "db/connection.h"

#include <unistd.h>

#include <system_error>

#include <fmt/format.h>

#include "support/exceptions.h"
#include "support/thread_start.h"
#include "support/data_dir.h"
#include "db/title_order.h"
#include "support/log.h"
#include "support/os_error.h"
#include "support/temp_file.h"

namespace tessivo {

namespace fs = std::filesystem;

namespace {

// Copies under a temporary name and renames it into place when whole and on the disk, so an interrupted copy
// never leaves a truncated database that a later start would take for a real one.
Status copy_seed(const fs::path& seed, const fs::path& target) {
  fs::path partial = target;
  partial += ".partial";
  ::unlink(partial.c_str());  // left by a start that was killed while copying
  auto temp = create_temp_file(partial);
  if (!temp) return std::move(temp).take_error();
  if (Status copied = copy_into_temp_file(*temp, seed); !copied) {
    discard_temp_file(*temp);
    return copied;
  }
  return commit_temp_file(*temp, target);
}

}  // namespace

Status ensure_database_file(const fs::path& seed_path) {
  auto dir = app_data_dir();
  if (!dir) return std::move(dir).take_error();

  std::error_code ec;
  // A file in the folder's place is reported as mkdir reports it (EEXIST), not as libstdc++'s ENOTDIR.
  const fs::file_status status = fs::status(*dir, ec);
  if (fs::exists(status) && !fs::is_directory(status))
    ec = std::make_error_code(std::errc::file_exists);
  else
    fs::create_directories(*dir, ec);
  if (ec) return err(fmt::format("Erro ao criar diretório {}: {}", dir->string(), os_error_text(ec)));

  auto db_path = database_path();
  if (!db_path) return std::move(db_path).take_error();

  if (fs::exists(*db_path, ec)) return ok_status();

  if (!fs::exists(seed_path, ec))
    return err(fmt::format("Seed DB não encontrado em {}. O bundle pode estar corrompido.", seed_path.string()));

  if (Status copied = copy_seed(seed_path, *db_path); !copied)
    return err(fmt::format("Erro ao copiar seed DB de {} para {}: {}", seed_path.string(), db_path->string(),
                           copied.error()));

  log_out(fmt::format("[db] Banco seed copiado para {}", db_path->string()));
  return ok_status();
}

Result<Connection> open_database() {
  auto db_path = database_path();
  if (!db_path) return std::move(db_path).take_error();
  const std::string path = db_path->string();
  auto failure = [&](std::string_view why) {
    return err(fmt::format("Erro ao abrir banco de dados em {}: {}", path, why));
  };

  sqlite3* raw = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  Connection db(raw);
  if (rc != SQLITE_OK) return failure(db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(rc));

  sqlite3_extended_result_codes(db.get(), 1);
  if (sqlite3_busy_timeout(db.get(), 5000) != SQLITE_OK) return failure(sqlite3_errmsg(db.get()));
  // The library's default leaves foreign keys off; the program issues no PRAGMA, so it goes through db_config.
  int fk_enabled = 0;
  if (sqlite3_db_config(db.get(), SQLITE_DBCONFIG_ENABLE_FKEY, 1, &fk_enabled) != SQLITE_OK || fk_enabled != 1)
    return failure(sqlite3_errmsg(db.get()));
  if (auto registered = register_title_collation(db.get()); !registered) return failure(registered.error());
  return db;
}

Status quick_check_database(sqlite3* db) {
  sqlite3_stmt* raw = nullptr;
  // One finding is enough to refuse the file; the check stops there.
  int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &raw, nullptr);
  std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(raw, &sqlite3_finalize);
  if (rc == SQLITE_OK) rc = sqlite3_step(raw);
  // A file that is no database at all is left to the first statement of the migrations, which names it.
  if ((rc & 0xff) == SQLITE_NOTADB) return ok_status();
  if (rc != SQLITE_ROW) return err(sqlite3_errmsg(db));
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
  const std::string answer = text ? text : "";
  if (answer == "ok") return ok_status();
  return err(answer);
}

namespace {

Status quick_check_file(const fs::path& path) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  Connection db(raw);
  if (rc != SQLITE_OK) return err(db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(rc));
  sqlite3_busy_timeout(db.get(), 5000);
  // The title indexes are ordered by our collation; without it every index reads as damaged.
  if (auto registered = register_title_collation(db.get()); !registered) return registered;
  return quick_check_database(db.get());
}

}  // namespace

std::shared_future<Status> start_quick_check(const fs::path& path) {
  // A thread of ours, with its own signal stack: SQLite reads a file that may be damaged here, and a crash
  // in that must still leave its report. The verdict is always a value: the gate reads it inside SQLite.
  auto verdict = std::make_shared<std::promise<Status>>();
  std::shared_future<Status> answer = verdict->get_future().share();
  auto run = [verdict, path] {
    Status checked = ok_status();
    try {
      checked = quick_check_file(path);
    } catch (...) {
      checked = err(exception_message(std::current_exception()));
    }
    verdict->set_value(std::move(checked));
  };
  try {
    start_thread("db", run).detach();
  } catch (const std::system_error&) {
    run();  // no thread to spare: checked here, before anything writes
  }
  return answer;
}

namespace {

// Reads, and what only starts or ends a transaction, go on; everything else changes the file.
bool changes_nothing(int action) {
  switch (action) {
    case SQLITE_READ:
    case SQLITE_SELECT:
    case SQLITE_FUNCTION:
    case SQLITE_RECURSIVE:
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
      return true;
    default:
      return false;
  }
}

int gate_writes(void* data, int action, const char*, const char*, const char*, const char*) {
  if (changes_nothing(action)) return SQLITE_OK;
  const auto& gate = *static_cast<const WriteGate*>(data);
  return gate.verdict.get().ok() ? SQLITE_OK : SQLITE_DENY;  // waits while the check runs
}

}  // namespace

void hold_writes_until_checked(sqlite3* db, const WriteGate& gate) {
  sqlite3_set_authorizer(db, gate_writes, const_cast<WriteGate*>(&gate));
}

}  // namespace tessivo
