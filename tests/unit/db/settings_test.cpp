/*
 * Checks reading all settings, writing one, and the installation id against the table in the
 * fixture's database. Results are compared through those functions and through direct SQL, so a
 * value that is returned but not stored would show. The failure tests damage the table step by
 * step and compare the whole message, the Portuguese prefix and the SQLite text alike.
 */
#include <regex>

#include <gtest/gtest.h>

#include "db/settings.h"
#include "unit/db/db_test_support.h"

using namespace tessivo;
using namespace tessivo::testing;

using Settings = MigratedDatabase;

TEST_F(Settings, RoundTripLastWriteWins) {
  struct Write {
    const char* key;
    const char* value;
  } writes[] = {{"theme", "dark"}, {"fontSize", "48"}, {"theme", "light"}, {"título", "Água 'viva'"}, {"empty", ""}};
  for (const auto& w : writes) {
    auto done = set_setting(db(), w.key, w.value);
    ASSERT_TRUE(done.ok()) << done.error();
  }
  auto all = get_all_settings(db());
  ASSERT_TRUE(all.ok()) << all.error();
  // Five writes leave four entries: the second write of theme replaces dark with light, and an
  // empty value is still an entry.
  EXPECT_EQ(*all, (SettingsMap{{"theme", "light"}, {"fontSize", "48"}, {"título", "Água 'viva'"}, {"empty", ""}}));
  EXPECT_EQ(query_text(db(), "SELECT count(*) FROM settings WHERE key = 'theme'"), "1");
}

TEST_F(Settings, FailuresCarryTheirStep) {
  struct Case {
    const char* arrange;
    const char* all_error;
    const char* set_error;
  } cases[] = {
      {"INSERT INTO settings VALUES ('bad', x'00')",
       "Erro ao ler setting: Invalid column type Blob at index: 1, name: value", nullptr},
      {"DROP TABLE settings", "Erro ao preparar query de settings: no such table: settings",
       "Erro ao salvar setting: no such table: settings"},
  };
  // The cases share one database and run in order. The blob row spoils the read of all settings
  // while a write of another key still succeeds; then the table is dropped and both fail.
  for (const auto& c : cases) {
    exec_sql(db(), c.arrange);
    auto all = get_all_settings(db());
    ASSERT_FALSE(all.ok()) << c.arrange;
    EXPECT_EQ(all.error(), c.all_error);
    auto set = set_setting(db(), "k", "v");
    if (c.set_error) {
      ASSERT_FALSE(set.ok());
      EXPECT_EQ(set.error(), c.set_error);
    } else {
      EXPECT_TRUE(set.ok()) << set.error();
    }
  }
}

TEST_F(Settings, InstallationIdIsCreatedOnceAndKept) {
  EXPECT_EQ(query_text(db(), "SELECT value FROM settings WHERE key = 'installation_id'"), "no row");
  auto first = get_or_create_installation_id(db());
  ASSERT_TRUE(first.ok()) << first.error();
  // The pattern is a lower-case version 4 UUID: the third group starts with 4, the fourth with 8,
  // 9, a or b.
  EXPECT_TRUE(std::regex_match(*first, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  EXPECT_EQ(query_text(db(), "SELECT value FROM settings WHERE key = 'installation_id'"), *first);
  auto second = get_or_create_installation_id(db());
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, *first);

  exec_sql(db(), "UPDATE settings SET value = 'from-an-older-version' WHERE key = 'installation_id'");
  EXPECT_EQ(*get_or_create_installation_id(db()), "from-an-older-version");
}

// A read that fails is reported; the stored identity is never replaced by a new one.
TEST_F(Settings, InstallationIdReadFailureIsAnError) {
  struct Case {
    const char* arrange;
    const char* error;
    const char* stored_after;  // query of the stored value afterwards
  } cases[] = {
      {"INSERT INTO settings VALUES ('installation_id', x'01')",
       "Erro ao ler installation_id: Invalid column type Blob at index: 0, name: value", "\x01"},
      {"DROP TABLE settings", "Erro ao ler installation_id: no such table: settings",
       "error: no such table: settings"},
  };
  for (const auto& c : cases) {
    exec_sql(db(), c.arrange);
    auto id = get_or_create_installation_id(db());
    ASSERT_FALSE(id.ok()) << *id;
    EXPECT_EQ(id.error(), c.error);
    // The cast reads the blob x'01' as text, which shows that it was not overwritten. After the
    // drop, query_text gives the SQLite message behind an error prefix, so both cases compare as
    // strings.
    EXPECT_EQ(query_text(db(), "SELECT CAST(value AS TEXT) FROM settings WHERE key = 'installation_id'"),
              c.stored_after);
  }
}
