/*
 * Wraps the life of a SQLite statement: prepare, bind, step, read columns. A Statement owns its
 * handle and finalizes it when it goes out of scope, while the binding and reading helpers only
 * borrow the raw pointer. Failures on the connection carry its last message, so the text is
 * fetched right after the failing call.
 */
#include "db/statement.h"

#include <fmt/format.h>

namespace tessivo {

namespace {

const char* storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

// `index` counts from 0 here, unlike parameters: text in an integer column 0 called id reads
// "Invalid column type Text at index: 0, name: id".
Error invalid_column_type(sqlite3_stmt* stmt, int index) {
  const char* name = sqlite3_column_name(stmt, index);
  return err(fmt::format("Invalid column type {} at index: {}, name: {}",
                         storage_class_name(sqlite3_column_type(stmt, index)), index, name ? name : ""));
}

// The text is fetched before its byte count, so the count belongs to the UTF-8 form. Using the
// count keeps embedded NULs, and the copy outlives the next step.
std::string read_text(sqlite3_stmt* stmt, int index) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
  return std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, index)));
}

}  // namespace

std::string db_error_text(sqlite3* db) { return sqlite3_errmsg(db); }

// The length is passed, so `sql` needs no terminating NUL. Only the first statement is compiled;
// what follows it is ignored.
Result<Statement> prepare_statement(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
  Statement stmt(raw);
  if (rc != SQLITE_OK) return err(db_error_text(db));
  if (!stmt) return err("SQL sem instrução");  // only blanks or comments
  return stmt;
}

// SQLITE_TRANSIENT makes SQLite copy the text, so the view may end before the statement is
// stepped. Parameter indexes start at 1.
int bind_value(sqlite3_stmt* stmt, int index, std::string_view value) {
  return sqlite3_bind_text64(stmt, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}
int bind_value(sqlite3_stmt* stmt, int index, std::int64_t value) { return sqlite3_bind_int64(stmt, index, value); }
int bind_value(sqlite3_stmt* stmt, int index, std::nullopt_t) { return sqlite3_bind_null(stmt, index); }

Result<bool> step_row(sqlite3* db, sqlite3_stmt* stmt) {
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return err(db_error_text(db));
}

// Rows the statement yields are discarded. The count is that of the connection's latest INSERT,
// UPDATE or DELETE, so it says nothing after a SELECT.
Result<std::int64_t> run_statement(sqlite3* db, sqlite3_stmt* stmt) {
  for (;;) {
    auto row = step_row(db, stmt);
    if (!row) return std::move(row).take_error();
    if (!*row) break;
  }
  return static_cast<std::int64_t>(sqlite3_changes64(db));
}

Status execute_batch(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : db_error_text(db);
    // SQLite allocated the message, so it is freed here, after the copy; freeing null does
    // nothing.
    sqlite3_free(message);
    return err(std::move(text));
  }
  return ok_status();
}

Result<std::int64_t> column_int64(sqlite3_stmt* stmt, int index) {
  // Without this check SQLite would convert silently, reading the text 'abc' as 0.
  if (sqlite3_column_type(stmt, index) != SQLITE_INTEGER) return invalid_column_type(stmt, index);
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt, index));
}

Result<std::optional<std::int64_t>> column_optional_int64(sqlite3_stmt* stmt, int index) {
  // NULL is the one case taken out; any other wrong storage class still fails in column_int64.
  if (sqlite3_column_type(stmt, index) == SQLITE_NULL) return std::optional<std::int64_t>{};
  auto value = column_int64(stmt, index);
  if (!value) return std::move(value).take_error();
  return std::optional<std::int64_t>{*value};
}

Result<std::string> column_text(sqlite3_stmt* stmt, int index) {
  if (sqlite3_column_type(stmt, index) != SQLITE_TEXT) return invalid_column_type(stmt, index);
  return read_text(stmt, index);
}

Result<std::optional<std::string>> column_optional_text(sqlite3_stmt* stmt, int index) {
  if (sqlite3_column_type(stmt, index) == SQLITE_NULL) return std::optional<std::string>{};
  auto value = column_text(stmt, index);
  if (!value) return std::move(value).take_error();
  return std::optional<std::string>{std::move(*value)};
}

}  // namespace tessivo
