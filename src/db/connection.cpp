#include "db/connection.h"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

#include <fmt/format.h>

#include "db/data_dir.h"
#include "db/title_order.h"
#include "support/log.h"
#include "support/os_error.h"

namespace tessivo {

namespace fs = std::filesystem;

namespace {

// Forces the copied bytes to disk before the rename makes them the database.
std::error_code sync_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {errno, std::system_category()};
  std::error_code ec;
  if (::fsync(fd) != 0) ec = {errno, std::system_category()};
  ::close(fd);
  return ec;
}

// Copies under a temporary name and renames it into place, so an interrupted copy never leaves a
// truncated database that a later start would take for a real one.
std::error_code copy_seed(const fs::path& seed, const fs::path& target) {
  fs::path partial = target;
  partial += ".partial";
  std::error_code ec;
  fs::copy_file(seed, partial, fs::copy_options::overwrite_existing, ec);
  if (!ec) ec = sync_file(partial);
  if (!ec) fs::rename(partial, target, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(partial, ignored);
  }
  return ec;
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

  if (auto copy_ec = copy_seed(seed_path, *db_path))
    return err(fmt::format("Erro ao copiar seed DB de {} para {}: {}", seed_path.string(), db_path->string(),
                           os_error_text(copy_ec)));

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
  // Reads through a memory map instead of copying every page through the small default page cache: the
  // search scans the whole library on each keystroke.
  sqlite3_int64 mmap_size = 256ll << 20;
  sqlite3_file_control(db.get(), "main", SQLITE_FCNTL_MMAP_SIZE, &mmap_size);
  // The library's default leaves foreign keys off; the program issues no PRAGMA, so it goes through db_config.
  int fk_enabled = 0;
  if (sqlite3_db_config(db.get(), SQLITE_DBCONFIG_ENABLE_FKEY, 1, &fk_enabled) != SQLITE_OK || fk_enabled != 1)
    return failure(sqlite3_errmsg(db.get()));
  if (auto registered = register_title_collation(db.get()); !registered) return failure(registered.error());
  return db;
}

}  // namespace tessivo
