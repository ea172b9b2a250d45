/*
 * Exercises the path from locating the database to writing in it, on real files in temporary
 * folders. The first tests cover the data folder's path, the copy of the seed database on first
 * start and the settings of an opened connection. The write gate tests then hold a connection's
 * writes behind a future that carries the verdict of an integrity check, and the last tests run
 * that check on sound, damaged and shortened files. Files are compared byte by byte, so a write
 * that should have been refused shows up even when no query would reveal it.
 */
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "db/connection.h"
#include "support/data_dir.h"
#include "unit/db/db_test_support.h"

using namespace tessivo;
using namespace tessivo::testing;

TEST(AppDataDir, FollowsXdgDataHomeElseHome) {
  const char* old_home = std::getenv("HOME");
  // Copied at once, because the pointer from getenv may no longer be valid after the setenv calls
  // below.
  const std::string saved_home = old_home ? old_home : "";
  struct Case {
    const char* xdg;  // nullptr: unset
    const char* home;
    Result<fs::path> expected;
  } cases[] = {
      {"/tmp/xdg-a", "/home/ana", fs::path("/tmp/xdg-a/tessivo")},
      {"", "/home/ana", fs::path("/home/ana/.local/share/tessivo")},
      {nullptr, "/home/bia", fs::path("/home/bia/.local/share/tessivo")},
  };
  for (const auto& c : cases) {
    // An empty XDG_DATA_HOME and an unset one are separate cases with the same outcome: the path
    // falls back to HOME.
    if (c.xdg) setenv("XDG_DATA_HOME", c.xdg, 1); else unsetenv("XDG_DATA_HOME");
    setenv("HOME", c.home, 1);
    auto dir = app_data_dir();
    ASSERT_TRUE(dir.ok()) << dir.error();
    EXPECT_EQ(*dir, *c.expected) << (c.xdg ? c.xdg : "(unset)");
  }
  // Read on every call: a change of the variable is seen at once.
  setenv("XDG_DATA_HOME", "/tmp/xdg-b", 1);
  EXPECT_EQ(*app_data_dir(), fs::path("/tmp/xdg-b/tessivo"));
  EXPECT_EQ(*database_path(), fs::path("/tmp/xdg-b/tessivo/zorvane.db"));
  unsetenv("XDG_DATA_HOME");
  if (old_home) setenv("HOME", saved_home.c_str(), 1); else unsetenv("HOME");
}

// Each case gets a fresh home, arranges its files, runs ensure_database_file once and compares the
// result, the printed text and the database file. The expectations are functions because the texts
// contain temporary paths that are known only once the home exists.
TEST(EnsureDatabaseFile, Cases) {
  const std::string seed_bytes = "seed bytes";
  struct Case {
    const char* name;
    std::function<void(const TempDataHome&)> arrange;
    bool seed_present;
    std::function<std::string(const TempDataHome&, const fs::path& seed)> expected_error;  // empty: success
    std::function<std::string(const TempDataHome&)> expected_out;
    std::function<std::string(const TempDataHome&)> expected_db;  // "<absent>" when no file may exist
  };
  const Case cases[] = {
      {"first start creates the folder and copies the seed",
       [](const TempDataHome&) {}, true, nullptr,
       [](const TempDataHome& h) { return "[db] Banco seed copiado para " + h.db_file().string() + "\n"; },
       [&](const TempDataHome&) { return seed_bytes; }},
      {"an existing database is kept and no seed is needed",
       [](const TempDataHome& h) { write_file(h.db_file(), "mine"); }, false, nullptr,
       [](const TempDataHome&) { return ""; }, [](const TempDataHome&) { return "mine"; }},
      {"a leftover of an interrupted copy is replaced by the whole seed",
       [](const TempDataHome& h) { write_file(h.data_dir() / "zorvane.db.partial", "se"); }, true, nullptr,
       [](const TempDataHome& h) { return "[db] Banco seed copiado para " + h.db_file().string() + "\n"; },
       [&](const TempDataHome&) { return seed_bytes; }},
      {"neither file",
       [](const TempDataHome&) {}, false,
       [](const TempDataHome&, const fs::path& seed) {
         return "Seed DB não encontrado em " + seed.string() + ". O bundle pode estar corrompido.";
       },
       [](const TempDataHome&) { return ""; }, [](const TempDataHome&) { return "<absent>"; }},
      {"the data folder path is a file",
       [](const TempDataHome& h) { write_file(h.data_dir(), "not a folder"); }, true,
       [](const TempDataHome& h, const fs::path&) {
         return "Erro ao criar diretório " + h.data_dir().string() + ": File exists (os error 17)";
       },
       [](const TempDataHome&) { return ""; }, [](const TempDataHome&) { return "<absent>"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDataHome home;
    // The seed lies outside the data folder, so a case can leave out either one on its own.
    const fs::path seed = home.root() / "resources" / "zorvane.db";
    if (c.seed_present) write_file(seed, seed_bytes);
    c.arrange(home);

    ::testing::internal::CaptureStdout();
    Status result = ensure_database_file(seed);
    const std::string out = ::testing::internal::GetCapturedStdout();

    // A std::function made from nullptr converts to false, which marks the cases that should
    // succeed.
    if (c.expected_error) {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), c.expected_error(home, seed));
    } else {
      EXPECT_TRUE(result.ok()) << result.error();
    }
    EXPECT_EQ(out, c.expected_out(home));
    // In one case the data folder's path is itself a file. The overloads with an error code then
    // answer false for anything below it instead of throwing.
    std::error_code ec;
    if (c.expected_db(home) == "<absent>") {
      EXPECT_FALSE(fs::is_regular_file(home.db_file(), ec));
    } else {
      EXPECT_EQ(read_file(home.db_file()), c.expected_db(home));
    }
    EXPECT_FALSE(fs::exists(home.data_dir() / "zorvane.db.partial", ec)) << "temporary copy left behind";
  }
}

TEST(EnsureDatabaseFile, FailedCopyLeavesNoDatabase) {
  TempDataHome home;
  // A folder in the seed's place exists but cannot be copied as a file, so the failure comes from
  // the copy step and not from the check for a missing seed.
  const fs::path seed = home.root() / "seed-is-a-folder";
  fs::create_directories(seed);
  auto result = ensure_database_file(seed);
  ASSERT_FALSE(result.ok());
  const std::string prefix =
      "Erro ao copiar seed DB de " + seed.string() + " para " + home.db_file().string() + ": ";
  // Only the prefix is compared; the reason after it is left open.
  EXPECT_EQ(result.error().substr(0, prefix.size()), prefix) << result.error();
  EXPECT_FALSE(fs::exists(home.db_file()));
  EXPECT_FALSE(fs::exists(home.data_dir() / "zorvane.db.partial"));
}

TEST(OpenDatabase, FixedConnectionSettings) {
  TempDataHome home;
  fs::create_directories(home.data_dir());
  auto conn = open_database();
  ASSERT_TRUE(conn.ok()) << conn.error();
  sqlite3* db = conn->get();
  EXPECT_TRUE(fs::exists(home.db_file()));

  int value = -1;
  // Passing -1 asks for the current setting without changing it. value starts at -1 as well, so a
  // call that wrote nothing could not pass for 0 or 1.
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FKEY, -1, &value);
  EXPECT_EQ(value, 1) << "foreign keys";
  sqlite3_db_config(db, SQLITE_DBCONFIG_LEGACY_ALTER_TABLE, -1, &value);
  EXPECT_EQ(value, 0) << "legacy ALTER TABLE";
  EXPECT_EQ(query_text(db, "PRAGMA recursive_triggers"), "0");
  EXPECT_EQ(sqlite3_compileoption_used("ENABLE_FTS5"), 1);

  // Extended result codes: a UNIQUE violation arrives as 2067, not 19.
  exec_sql(db, "CREATE TABLE t (v TEXT UNIQUE); INSERT INTO t VALUES ('a');");
  EXPECT_FALSE(execute_batch(db, "INSERT INTO t VALUES ('a')").ok());
  // 2067 is the basic code 19 with the detail 8 in the next byte: 19 + 8 * 256. The code is read
  // before any other call on this connection can replace it.
  EXPECT_EQ(sqlite3_errcode(db), SQLITE_CONSTRAINT_UNIQUE);
}

TEST(OpenDatabase, MissingFolderIsReportedWithThePath) {
  // SQLite creates a missing database file but not the folder it belongs in.
  TempDataHome home;  // the data folder itself is never created here
  auto conn = open_database();
  ASSERT_FALSE(conn.ok());
  EXPECT_EQ(conn.error(),
            "Erro ao abrir banco de dados em " + home.db_file().string() + ": unable to open database file");
}

// Until the check answers, statements that change the file wait as they are prepared and reads go on; a
// failed check refuses them, leaving the file as it was.
TEST(WriteGate, WritesWaitForTheCheckAndAreRefusedWhenItFails) {
  for (const bool sound : {true, false}) {
    TempDataHome home;
    std::filesystem::create_directories(home.data_dir());
    {
      // The inner scope closes this connection, so the bytes read next are those of a finished
      // file.
      Connection db = open_migrated_database();
      ASSERT_TRUE(db);
    }
    const std::string before = read_file(home.db_file());
    auto conn = open_database();
    ASSERT_TRUE(conn);
    std::promise<Status> verdict;
    WriteGate gate{verdict.get_future().share()};
    hold_writes_until_checked(conn->get(), gate);
    std::mutex mutex;  // the one connection is used under a lock, as DbState's
    std::thread writer([&] {
      std::lock_guard lock(mutex);
      // While the verdict is pending, the writer waits inside this call and keeps the mutex
      // locked.
      Status wrote = execute_batch(conn->get(), "INSERT INTO settings (key, value) VALUES ('k', 'v')");
      EXPECT_EQ(wrote.ok(), sound) << (wrote.ok() ? "" : wrote.error());
    });
    {
      // Whether or not the writer holds the lock yet, the file is what it was.
      std::unique_lock lock(mutex, std::try_to_lock);
      // The lock is only tried: if the writer already holds it, waiting here would deadlock, since
      // the verdict it needs is set further down on this thread.
      if (lock.owns_lock()) {
        EXPECT_EQ(query_text(conn->get(), "SELECT count(*) FROM settings"), "0");
      }
      // Compared with == inside EXPECT_TRUE, so that a failure doesn't print the whole binary
      // file.
      EXPECT_TRUE(read_file(home.db_file()) == before);
    }
    // The lock above has been released by the end of its scope. Still holding it at join() would
    // block a writer that had not yet taken the mutex.
    verdict.set_value(sound ? ok_status() : Status(err("*** in database main ***\nTree 4 page 7: btreeInitPage() returns error code 11")));
    writer.join();
    EXPECT_EQ(query_text(conn->get(), "SELECT count(*) FROM settings"), sound ? "1" : "0");
    if (!sound) {
      EXPECT_TRUE(read_file(home.db_file()) == before) << "the file changed";
    }
  }
}

// Every kind of statement that changes the file is held: after a failed check each is refused and the file's
// bytes stay what they were; after a sound one each goes through (so each is a real write).
TEST(WriteGate, EveryKindOfWriteIsRefusedWhenTheCheckFails) {
  const char* writes[] = {
      "INSERT INTO settings (key, value) VALUES ('novo', 'v')",
      "UPDATE settings SET value = 'w' WHERE key = 'k'",
      "INSERT INTO settings (key, value) VALUES ('k', 'w') ON CONFLICT (key) DO UPDATE SET value = excluded.value",
      "DELETE FROM settings WHERE key = 'k'",
      "REPLACE INTO settings (key, value) VALUES ('k', 'w')",
      "CREATE TABLE extra (x INTEGER)",
      "CREATE INDEX settings_value ON settings (value)",
      "DROP TABLE meta",
      "ALTER TABLE settings ADD COLUMN note TEXT",
      "PRAGMA user_version = 7",
  };
  // What the file holds, read on a connection of its own (the gated one refuses pragmas too).
  const auto contents = [] {
    // The text joins the settings rows, the schema's SQL and user_version, and each statement in
    // the list changes one of the three. With the single row it starts with "k=v|".
    auto plain = open_database();
    if (!plain) return "error: " + plain.error();
    return query_text(plain->get(),
                      "SELECT (SELECT group_concat(key || '=' || value, ';') FROM settings) || '|' || "
                      "(SELECT group_concat(sql, ';') FROM sqlite_schema) || '|' || "
                      "(SELECT user_version FROM pragma_user_version)");
  };
  for (const char* sql : writes) {
    // Ten statements with two verdicts make 20 fresh databases, so no statement sees the effects
    // of another.
    for (const bool sound : {false, true}) {
      TempDataHome home;
      std::filesystem::create_directories(home.data_dir());
      {
        Connection db = open_migrated_database();
        ASSERT_TRUE(db);
        // UPDATE, DELETE, REPLACE and the upsert need this row; without it some of them would
        // change nothing or take the plain insert path.
        ASSERT_TRUE(execute_batch(db.get(), "INSERT INTO settings (key, value) VALUES ('k', 'v')").ok());
      }
      const std::string before = read_file(home.db_file());
      const std::string rows_before = contents();
      {
        auto conn = open_database();
        ASSERT_TRUE(conn);
        std::promise<Status> verdict;
        WriteGate gate{verdict.get_future().share()};
        hold_writes_until_checked(conn->get(), gate);
        // The verdict is set before the write, so nothing waits and no second thread is needed;
        // the waiting itself is covered by the test above.
        verdict.set_value(sound ? ok_status() : Status(err("*** in database main ***\nPage 5: never used")));
        Status wrote = execute_batch(conn->get(), sql);
        if (sound) {
          EXPECT_TRUE(wrote.ok()) << sql << ": " << wrote.error();
        } else {
          ASSERT_FALSE(wrote.ok()) << sql;
          // This is SQLite's message when an authorizer denies a statement as it is being
          // prepared, so the statement does not begin to run.
          EXPECT_NE(wrote.error().find("not authorized"), std::string::npos) << sql << ": " << wrote.error();
        }
      }
      // Compared after the gated connection has closed, when it can no longer change the file.
      if (sound) {
        EXPECT_NE(contents(), rows_before) << sql;
      } else {
        EXPECT_EQ(contents(), rows_before) << sql;
        EXPECT_TRUE(read_file(home.db_file()) == before) << sql << ": the file changed";
      }
    }
  }
}

// A database of some 200 pages, written and closed.
static void write_library_of_2000_songs(TempDataHome& home) {
  // An ASSERT in a helper returns only from the helper, which is why callers wrap it in
  // ASSERT_NO_FATAL_FAILURE. The 2000 songs hold just over 400 characters each, about 800,000
  // bytes or some 195 pages of 4096. Their collection_id 1 relies on 'Avulsos' being the first
  // collection.
  std::filesystem::create_directories(home.data_dir());
  Connection db = open_migrated_database();
  ASSERT_TRUE(db);
  exec_sql(db.get(), "INSERT INTO collections (name) VALUES ('Avulsos');"
                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                     "INSERT INTO songs (title, content, collection_id) SELECT 'Louvor ' || i, "
                     "printf('%.*c', 400, 'a') || i, 1 FROM n;");
}

// The check finds damage inside a file that opens and reads: a page of the songs table overwritten.
TEST(QuickCheck, FindsAPageOverwrittenInsideTheFile) {
  TempDataHome home;
  ASSERT_NO_FATAL_FAILURE(write_library_of_2000_songs(home));
  // The same file passes before the damage, so the later failure can only come from the
  // overwritten page.
  EXPECT_TRUE(start_quick_check(home.db_file()).get().ok());
  std::string bytes = read_file(home.db_file());
  // Dividing before multiplying rounds down to the start of a page: a file of 200 pages gives 100
  // * 4096 = 409600. Exactly one whole page is overwritten and its neighbours stay intact.
  const size_t middle = (bytes.size() / 4096 / 2) * 4096;
  // The bytes depend only on the position, so each run damages the file in the same way.
  for (size_t at = middle; at < middle + 4096; ++at) bytes[at] = static_cast<char>(at * 2654435761u >> 13);
  write_file(home.db_file(), bytes);
  Status checked = start_quick_check(home.db_file()).get();
  ASSERT_FALSE(checked.ok());
  EXPECT_FALSE(checked.error().empty());
  EXPECT_TRUE(start_quick_check(home.root() / "sumiu.db").get().error().starts_with("unable to open")) << "read-only: never created";
  EXPECT_FALSE(std::filesystem::exists(home.root() / "sumiu.db"));
}

// A file that ends before the pages its header counts (a copy cut short) opens and reads its first pages:
// the check refuses it with a finding.
TEST(QuickCheck, RefusesAFileCutShort) {
  TempDataHome home;
  ASSERT_NO_FATAL_FAILURE(write_library_of_2000_songs(home));
  const std::string bytes = read_file(home.db_file());
  // The cut falls on a page boundary, so no page is torn. Of 200 pages the first 100 remain whole,
  // while the header still counts 200.
  write_file(home.db_file(), bytes.substr(0, (bytes.size() / 4096 / 2) * 4096));
  Status checked = start_quick_check(home.db_file()).get();
  ASSERT_FALSE(checked.ok());
  // The finding must have some text, as it is what explains the refusal to the caller.
  EXPECT_FALSE(checked.error().empty());
}
