/*
 * Checks the parts of the updater that need no network: comparing versions, reading a release
 * description and the settings taken from the build. The tests pass literal text in and compare
 * the results or the start of the error message. Version order decides whether a description
 * yields a release at all, so the parsing tests lean on the rules the first test fixes.
 */
#include <gtest/gtest.h>

#include "support/build_settings.h"
#include "updater/release.h"
#include "updater/settings.h"

using namespace tessivo::updater;

TEST(CompareVersions, SemanticVersionPrecedence) {
  // An empty `expected` means that one side is not a version, which is different from 0, equal.
  // Numbers compare as numbers: 0.10.0 is above 0.9.9 and pre-release 2 is below 11, where text
  // order would say the opposite. Text identifiers rank above numeric ones, and build metadata
  // after `+` does not count.
  struct Case {
    const char *a, *b;
    std::optional<int> expected;
  } cases[] = {
      {"0.3.3", "0.3.2", 1},          {"0.3.2", "0.3.2", 0},           {"0.3.1", "0.3.2", -1},
      {"0.10.0", "0.9.9", 1},         {"1.0.0", "0.99.99", 1},         {"v0.4.0", "0.3.2", 1},
      {"1.0.0-alpha", "1.0.0", -1},   {"1.0.0-alpha.1", "1.0.0-alpha", 1},
      {"1.0.0-alpha.beta", "1.0.0-alpha.1", 1},                         {"1.0.0-2", "1.0.0-11", -1},
      {"1.0.0+build.5", "1.0.0", 0},  {"0.4", "0.3.2", std::nullopt},  {"01.0.0", "0.3.2", std::nullopt},
      {"abc", "0.3.2", std::nullopt}, {"1.0.0-", "0.3.2", std::nullopt}, {"", "0.3.2", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(compare_versions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST(ParseReleaseDescription, NewerVersionForThisPlatformOnly) {
  // The other platform comes first, with its own address and signature, so taking the first entry
  // would show. The leading "v" must be gone from the version returned.
  const std::string newer = R"({"version":"v0.4.0","notes":"Correções","pub_date":"2026-12-01T12:00:00+00:00",
    "platforms":{"windows-x86_64":{"url":"https://r/w.exe","signature":"c2ln"},
                 "linux-x86_64":{"url":"https://r/tessivo","signature":"bGludXg="}}})";
  auto found = parse_release_description(newer, "0.3.2", "linux-x86_64");
  ASSERT_TRUE(found.ok()) << found.error();
  ASSERT_TRUE(found->has_value());
  const UpdateRelease& r = **found;
  EXPECT_EQ(r.version, "0.4.0");
  EXPECT_EQ(r.url, "https://r/tessivo");
  EXPECT_EQ(r.signature, "bGludXg=");
  EXPECT_EQ(r.notes, "Correções");
  // The 7 is an arbitrary id that must come back as `rid`. Both sides are dumped by the same
  // library, so the line break inside the literal makes no difference.
  const auto description = update_description_json(r, "0.3.2", 7);
  EXPECT_EQ(description.dump(), tessivo::Json::parse(R"({"rid":7,"currentVersion":"0.3.2","version":"0.4.0",
    "date":"2026-12-01T12:00:00+00:00","body":"Correções","rawJson":)" + r.raw_json.dump() + "}").dump());

  // Equal, newer, and equal but for build metadata: none of them leaves anything to install, and
  // that is a success without a value, not an error.
  for (const char* current : {"0.4.0", "0.5.0", "0.4.0+local"}) {
    auto none = parse_release_description(newer, current, "linux-x86_64");
    ASSERT_TRUE(none.ok()) << none.error();
    EXPECT_FALSE(none->has_value()) << current;
  }
  // An older release need not name this platform.
  auto older = parse_release_description(R"({"version":"0.1.0","platforms":{}})", "0.3.2", "linux-x86_64");
  ASSERT_TRUE(older.ok());
  EXPECT_FALSE(older->has_value());
}

TEST(ParseReleaseDescription, FaultsAreNamed) {
  // Prefixes, because for text that is not JSON the parser's own words follow. A missing field is
  // named by its full path, down to the platform's `signature`.
  struct Case {
    const char *text, *expected_prefix;
  } cases[] = {
      {R"({"version":"0.4.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})",
       "Plataforma linux-x86_64 nao encontrada na descricao de versao"},
      {R"({"version":"0.4.0"})", "Descricao de versao invalida: campo platforms"},
      {R"({"version":"0.4.0","platforms":{"linux-x86_64":{"url":"u"}}})",
       "Descricao de versao invalida: campo platforms.linux-x86_64.signature"},
      {R"({"version":4,"platforms":{}})", "Descricao de versao invalida: campo version"},
      {R"({"version":"quatro","platforms":{}})", "Descricao de versao invalida: versao quatro invalida"},
      {R"(<html>)", "Descricao de versao invalida: "},
      {R"([1])", "Descricao de versao invalida: nao e um objeto JSON"},
  };
  for (const auto& c : cases) {
    auto r = parse_release_description(c.text, "0.3.2", "linux-x86_64");
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_TRUE(r.error().starts_with(c.expected_prefix)) << r.error();
  }
}

TEST(UpdaterSettings, FollowTheBuild) {
  const auto s = updater_settings();
  EXPECT_EQ(s.pubkey, std::string(tessivo::build_settings().updater_pubkey));
  EXPECT_EQ(s.releases_prefix, "http://127.0.0.1:47803/");
  EXPECT_EQ(s.endpoints, std::vector<std::string>{"http://127.0.0.1:47803/latest.json"});
  EXPECT_EQ(s.current_version, "0.3.2");
  EXPECT_EQ(s.platform, "linux-x86_64");
  ASSERT_TRUE(s.exe_path.ok());
  // `equivalent` compares the files themselves and not the spelling of the paths, so a symbolic
  // link on the way does not matter.
  EXPECT_TRUE(std::filesystem::equivalent(*s.exe_path, "/proc/self/exe"));
}
