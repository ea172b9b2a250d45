/*
 * Starts the program with plain text where its SQLite database should be, and checks that
 * setup_app fails, that the error and the file's path are shown once, and that the file stays as
 * it was.
 */
#include <gtest/gtest.h>

#include "lib/managed_states.h"
#include "lib/setup_app.h"
#include "unit/db/db_test_support.h"
#include "windowless_app.h"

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
  // This must stop the test when nothing was shown, because shown[0] is read next.
  ASSERT_EQ(app.shown.size(), 1u) << "the user is told before the program ends";
  EXPECT_EQ(app.shown[0].first, s.error());
  EXPECT_EQ(app.shown[0].second, home.db_file().string());
  // The refusal stands and the file is untouched: nothing moved, nothing deleted.
  EXPECT_EQ(tessivo::testing::read_file(home.db_file()), damaged);
  // The whole folder is listed, so a journal, a backup or a renamed copy left beside the database
  // would fail the test too.
  std::vector<std::string> entries;
  for (const auto& e : std::filesystem::directory_iterator(home.data_dir())) entries.push_back(e.path().filename());
  EXPECT_EQ(entries, std::vector<std::string>{"zorvane.db"});
}
