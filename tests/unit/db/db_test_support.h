#pragma once
// A private XDG_DATA_HOME per test, and a migrated database inside it.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "db/connection.h"
#include "db/migrations.h"
#include "db/statement.h"

namespace tessivo::testing {

namespace fs = std::filesystem;

class TempDataHome {
 public:
  TempDataHome() {
    std::string pattern = (fs::temp_directory_path() / "tessivo-db-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    setenv("XDG_DATA_HOME", root_.c_str(), 1);
  }
  ~TempDataHome() {
    unsetenv("XDG_DATA_HOME");
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  TempDataHome(const TempDataHome&) = delete;
  TempDataHome& operator=(const TempDataHome&) = delete;

  const fs::path& root() const { return root_; }
  fs::path data_dir() const { return root_ / "tessivo"; }
  fs::path db_file() const { return data_dir() / "zorvane.db"; }

 private:
  fs::path root_;
};

inline void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Runs SQL of the test's own; fails the test on error.
inline void exec_sql(sqlite3* db, const char* sql) {
  auto done = execute_batch(db, sql);
  ASSERT_TRUE(done.ok()) << done.error() << "\n" << sql;
}

inline std::string query_text(sqlite3* db, const std::string& sql) {
  auto stmt = prepare_statement(db, sql);
  if (!stmt) return "error: " + stmt.error();
  auto row = step_row(db, stmt->get());
  if (!row) return "error: " + row.error();
  if (!*row) return "no row";
  const auto* text = sqlite3_column_text(stmt->get(), 0);
  return text ? reinterpret_cast<const char*>(text) : "NULL";
}

// A database in the current data folder brought to the newest version, its log lines swallowed.
inline Connection open_migrated_database() {
  ::testing::internal::CaptureStdout();
  auto conn = open_database();
  Status migrated = conn ? run_migrations(conn->get()) : Status(err(conn.error()));
  ::testing::internal::GetCapturedStdout();
  if (!conn || !migrated) {
    ADD_FAILURE() << (conn ? migrated.error() : conn.error());
    return nullptr;
  }
  return std::move(*conn);
}

// A data folder that holds a fresh, fully migrated database.
class MigratedDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home_.data_dir());
    conn_ = open_migrated_database();
    ASSERT_TRUE(conn_);
  }
  sqlite3* db() { return conn_.get(); }

  TempDataHome home_;
  Connection conn_;
};

}  // namespace tessivo::testing
