#pragma once
// Small helpers over SQLite's C interface: prepared statements, positional parameters and typed column reads.
// Error texts are SQLite's own messages, which callers wrap in their "Erro ao …: {}" texts.
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace tessivo {

struct StatementFinalizer {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// The connection's last error message.
std::string db_error_text(sqlite3* db);

Result<Statement> prepare_statement(sqlite3* db, std::string_view sql);

int bind_value(sqlite3_stmt* stmt, int index, std::string_view value);
int bind_value(sqlite3_stmt* stmt, int index, std::int64_t value);
int bind_value(sqlite3_stmt* stmt, int index, std::nullopt_t);
template <class T>
int bind_value(sqlite3_stmt* stmt, int index, const std::optional<T>& value) {
  return value ? bind_value(stmt, index, *value) : bind_value(stmt, index, std::nullopt);
}

// Binds the arguments as ?1, ?2, … in order.
template <class... Args>
Status bind_all(sqlite3* db, sqlite3_stmt* stmt, const Args&... args) {
  [[maybe_unused]] int index = 0;
  int rc = SQLITE_OK;
  ((rc == SQLITE_OK ? (rc = bind_value(stmt, ++index, args)) : rc), ...);
  if (rc != SQLITE_OK) return err(db_error_text(db));
  return ok_status();
}

// Steps to the next row: true for a row, false when done, or the error.
Result<bool> step_row(sqlite3* db, sqlite3_stmt* stmt);

// Runs one statement to completion; answers the number of rows it changed.
Result<std::int64_t> run_statement(sqlite3* db, sqlite3_stmt* stmt);

template <class... Args>
Result<std::int64_t> execute(sqlite3* db, std::string_view sql, const Args&... args) {
  auto stmt = prepare_statement(db, sql);
  if (!stmt) return std::move(stmt).take_error();
  if (auto bound = bind_all(db, stmt->get(), args...); !bound) return std::move(bound).take_error();
  return run_statement(db, stmt->get());
}

// Runs a text of one or more statements.
Status execute_batch(sqlite3* db, const char* sql);

// Column reads with the declared type; a value of another storage class is an error, as NULL is for the
// non-optional reads.
Result<std::int64_t> column_int64(sqlite3_stmt* stmt, int index);
Result<std::optional<std::int64_t>> column_optional_int64(sqlite3_stmt* stmt, int index);
Result<std::string> column_text(sqlite3_stmt* stmt, int index);
Result<std::optional<std::string>> column_optional_text(sqlite3_stmt* stmt, int index);

}  // namespace tessivo
