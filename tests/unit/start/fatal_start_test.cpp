#include <sys/resource.h>

#include <csignal>

#include <gtest/gtest.h>

#include "db/connection.h"
#include "db/songs.h"
#include "lib/managed_states.h"
#include "start/setup_app.h"
#include "unit/db/db_test_support.h"
#include "unit/lib/windowless_app.h"

using namespace tessivo;

namespace {

struct AppThatRecordsTheFatalError : tessivo::testing::WindowlessApp {
  std::vector<std::pair<std::string, std::string>> shown;
  void show_fatal_startup_error(const std::string& message, const std::string& database_file) override {
    shown.emplace_back(message, database_file);
  }
};

}  // namespace

TEST(FatalStartupError, DamagedDatabaseIsShownWithItsPathAndLeftAsItWas) {
  tessivo::testing::TempDataHome home;
  const std::string damaged = "isto não é um banco de dados SQLite, só texto qualquer que ocupa o arquivo";
  tessivo::testing::write_file(home.db_file(), damaged);
  AppThatRecordsTheFatalError app;
  ManagedStates states;

  Status s = setup_app(app, states);
  ASSERT_FALSE(s.ok());
  // The step that found it and SQLite's own words, never a migration's: nothing was applied to it.
  EXPECT_EQ(s.error(), "Erro nas migrações: Erro ao ler versão do schema: file is not a database");
  ASSERT_EQ(app.shown.size(), 1u) << "the user is told before the program ends";
  EXPECT_EQ(app.shown[0].first, s.error());
  EXPECT_EQ(app.shown[0].second, home.db_file().string());
  // The refusal stands and the file is untouched: nothing moved, nothing deleted.
  EXPECT_EQ(tessivo::testing::read_file(home.db_file()), damaged);
  std::vector<std::string> entries;
  for (const auto& e : std::filesystem::directory_iterator(home.data_dir())) entries.push_back(e.path().filename());
  EXPECT_EQ(entries, std::vector<std::string>{"zorvane.db"});
}

// Bytes overwritten in the middle of a real library: the file opens and its version reads, only the quick
// check finds the damage. Start-up stops with the dialog, and nothing has been written into the file.
TEST(FatalStartupError, DatabaseDamagedInItsMiddlePagesIsRefusedUntouched) {
  tessivo::testing::TempDataHome home;
  std::filesystem::create_directories(home.data_dir());
  {
    Connection db = tessivo::testing::open_migrated_database();
    ASSERT_TRUE(db);
    std::string lyrics;
    for (int line = 0; line < 12; ++line) lyrics += "Cantarei ao Senhor enquanto eu viver, louvarei o seu nome\n";
    tessivo::testing::exec_sql(db.get(), "BEGIN");
    for (int i = 0; i < 1500; ++i)
      ASSERT_TRUE(insert_song_row(db.get(), "Louvor " + std::to_string(i), lyrics, "Avulsos", i).ok());
    tessivo::testing::exec_sql(db.get(), "COMMIT");
  }
  std::string bytes = tessivo::testing::read_file(home.db_file());
  const size_t page = 4096, pages = bytes.size() / page;
  ASSERT_GT(pages, 100u);
  // A page near the middle, header and cells, with bytes of a fixed pseudo-random run.
  uint32_t x = 2463534242u;
  for (size_t at = (pages / 2) * page; at < (pages / 2 + 1) * page; ++at) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    bytes[at] = static_cast<char>(x);
  }
  tessivo::testing::write_file(home.db_file(), bytes);

  AppThatRecordsTheFatalError app;
  ManagedStates states;
  Status s = setup_app(app, states);
  ASSERT_FALSE(s.ok()) << "a damaged library started";
  EXPECT_TRUE(s.error().starts_with("Erro ao verificar o banco de dados: ")) << s.error();
  ASSERT_EQ(app.shown.size(), 1u);
  EXPECT_EQ(app.shown[0].first, s.error());
  EXPECT_EQ(app.shown[0].second, home.db_file().string());
  // The console may have read it meanwhile; no command can write to it.
  if (auto db = states.get<DbState>()) {
    std::lock_guard lock(db->mutex);
    Status wrote = insert_song_row(db->connection.get(), "Depois", "letra", "Avulsos", std::nullopt);
    EXPECT_FALSE(wrote.ok()) << "a write went through";
  }
  EXPECT_TRUE(tessivo::testing::read_file(home.db_file()) == bytes) << "the file changed";
  std::vector<std::string> entries;
  for (const auto& e : std::filesystem::directory_iterator(home.data_dir())) entries.push_back(e.path().filename());
  EXPECT_EQ(entries, std::vector<std::string>{"zorvane.db"}) << "no journal, no copy";
}

// The disk fills up while the first start migrates: the dialog's text is in the log too, under its area.
TEST(FatalStartupError, AFullDiskDuringTheMigrationsIsLoggedAsShown) {
  tessivo::testing::TempDataHome home;
  tessivo::testing::write_file(home.db_file(), "");  // the seed as the build makes it: every migration runs
  AppThatRecordsTheFatalError app;
  ManagedStates states;

  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit full = saved;
  full.rlim_cur = 16 * 1024;  // files stop growing here, as on a full disk
  ::testing::internal::CaptureStderr();
  setrlimit(RLIMIT_FSIZE, &full);
  Status s = setup_app(app, states);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  const std::string logged = ::testing::internal::GetCapturedStderr();

  ASSERT_FALSE(s.ok());
  EXPECT_TRUE(s.error().starts_with("Erro nas migrações: Erro ao aplicar migração v")) << s.error();
  ASSERT_EQ(app.shown.size(), 1u);
  EXPECT_EQ(app.shown[0].first, s.error());
  EXPECT_NE(logged.find("[migrations] " + s.error() + "\n"), std::string::npos) << logged;
}
