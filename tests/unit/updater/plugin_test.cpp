/*
 * Takes the updater from the release description to the replaced executable, over real HTTP
 * against a local server. Each `Host` joins a temporary installation, a server and settings that
 * point at both; a test puts files on the server, calls the updater and then looks at the result,
 * the events or the files on disk. The checking tests stop at `find_release` or `check`, while the
 * installing ones go on to the download, the signature and the swap.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "unit/updater/fixtures.h"
#include "unit/updater/releases_server.h"
#include "updater/exe_paths.h"
#include "updater/plugin.h"

using namespace tessivo;
using namespace tessivo::updater;
using namespace updater_test;

namespace {

const KeyPair& key() {
  static const KeyPair k;
  return k;
}

// Names a single platform, the one `Host` sets, so the release is always offered to it when the
// version is newer.
std::string description(const std::string& version, const std::string& url, const std::string& signature) {
  Json doc = {{"version", version},
              {"notes", "Notas"},
              {"pub_date", "2026-12-01T12:00:00+00:00"},
              {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", signature}}}}}};
  return doc.dump();
}

// The order of the members matters: `paths` is computed from `dir`, which must therefore be
// declared before it.
struct Host {
  TempDir dir;
  ReleasesServer server;
  UpdaterSettings settings;
  UpdaterExePaths paths = exe_paths_for(dir.path / "tessivo");
  Host() {
    // The tests tell by this content whether the executable was replaced: "old" means it was left
    // alone.
    write_file(paths.exe_path, "old");
    ::chmod(paths.exe_path.c_str(), 0755);
    settings.endpoints = {server.url("latest.json")};
    settings.releases_prefix = server.base();
    settings.current_version = "0.3.2";
    settings.platform = "linux-x86_64";
    settings.pubkey = key().pubkey_b64();
    settings.exe_path = paths.exe_path;
  }
};

}  // namespace

TEST(UpdaterCheck, AnswersOnlyANewerVersion) {
  Host h;
  struct Case {
    const char* published;
    bool found;
  } cases[] = {{"0.3.3", true}, {"v1.0.0", true}, {"0.3.2", false}, {"0.3.1", false}, {"0.3.2-rc.1", false}};
  for (const auto& c : cases) {
    // "c2ln" is base64 for "sig", no real signature, and the address is not on the test server:
    // finding a release neither verifies nor downloads anything.
    h.server.put("latest.json", Served{description(c.published, "https://r/tessivo", "c2ln")});
    const auto r = find_release(h.settings);
    ASSERT_TRUE(r.ok()) << c.published << ": " << r.error();
    EXPECT_EQ(r->has_value(), c.found) << c.published;
    if (c.found) {
      EXPECT_EQ((*r)->url, "https://r/tessivo");
    }
  }
  h.server.put("latest.json", Served{"", 204});
  EXPECT_FALSE(find_release(h.settings)->has_value()) << "204: nothing published";
  EXPECT_TRUE(check(h.settings)->is_null()) << "the page is told null";
}

TEST(UpdaterCheck, TriesEachEndpointAndNamesTheLastFault) {
  Host h;
  h.server.put("latest.json", Served{description("0.4.0", "https://r/t", "c2ln")});
  // One endpoint that refuses the connection and one that answers 404 come before the good one, so
  // the search must get past both kinds of fault.
  h.settings.endpoints = {"http://127.0.0.1:1/latest.json", h.server.url("nada.json"), h.server.url("latest.json")};
  auto r = find_release(h.settings);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->has_value());

  h.settings.endpoints = {"http://127.0.0.1:1/latest.json", h.server.url("nada.json")};
  r = find_release(h.settings);
  // Both endpoints fail, and the message is that of the 404, the last one tried, not of the
  // refused connection.
  EXPECT_EQ(r.error(), "Erro ao verificar atualizacao: HTTP 404 Not Found");
  h.server.put("quebrado.json", Served{"{"});
  h.settings.endpoints = {h.server.url("quebrado.json")};
  EXPECT_TRUE(find_release(h.settings).error().starts_with("Erro ao verificar atualizacao: Descricao de versao invalida: "));
}

// A description the reader cannot hold is refused as invalid, even in a member nothing reads and with a
// version that is not newer: never an exception on the thread that checks.
TEST(UpdaterCheck, ADescriptionThatCannotBeHeldIsInvalid) {
  Host h;
  // 100000 levels, far past the limit of 128 named in the expected message; a reader that recursed
  // without a limit could exhaust the stack.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // 1e400 does not fit a double, whose largest value is about 1.8e308. The first case is also
  // older than the installed 0.3.2, yet must give an error and not the answer "nothing newer".
  struct Case {
    std::string body;
    std::string reason;
  } cases[] = {
      {R"({"version":"0.3.1","size":1e400})", "número grande demais: 1e400"},
      {R"({"version":"0.4.0","notes":"n","extra":[-1e400],"platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})",
       "número grande demais: -1e400"},
      {R"({"version":"0.4.0","extra":)" + deep + R"(,"platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})",
       "mais de 128 níveis de aninhamento"},
      {R"({"version":"0.4.0","version":"0.5.0"})", "chave repetida `version`"},
  };
  for (const auto& c : cases) {
    h.server.put("latest.json", Served{c.body});
    // Only a starting value; it is declared outside so that the result can still be read after
    // `ASSERT_NO_THROW`.
    Result<std::optional<UpdateRelease>> r = err("");
    ASSERT_NO_THROW(r = find_release(h.settings)) << c.body.substr(0, 80);
    ASSERT_FALSE(r.ok()) << c.body.substr(0, 80);
    EXPECT_EQ(r.error(), "Erro ao verificar atualizacao: Descricao de versao invalida: " + c.reason);
  }
}

TEST(UpdaterDownloadAndInstall, VerifiesThenSwapsAndReportsTheChannelEvents) {
  Host h;
  const std::string content = random_bytes(300000);
  h.server.put("tessivo", Served{content});
  h.server.put("latest.json", Served{description("0.4.0", h.server.url("tessivo"), key().sign_b64(content))});
  // As the page asks: the check's description names the release by its `rid`.
  auto described = check(h.settings);
  ASSERT_TRUE(described.ok()) << described.error();
  ASSERT_TRUE(described->is_object());
  EXPECT_EQ((*described)["version"], "0.4.0");
  const int64_t rid = (*described)["rid"].get<int64_t>();
  // An id that no check handed out is refused before anything is touched, as the executable's
  // content shows next.
  EXPECT_EQ(download_and_install(h.settings, rid + 1000, nullptr).error(),
            "Atualizacao desconhecida: " + std::to_string(rid + 1000));
  EXPECT_EQ(read_file(h.paths.exe_path), "old");

  std::vector<Json> events;
  const auto st = download_and_install(h.settings, rid, [&](const Json& m) { events.push_back(m); });
  ASSERT_TRUE(st.ok()) << st.error();
  EXPECT_EQ(read_file(h.paths.exe_path), content);
  EXPECT_EQ(read_file(h.paths.backup_path), "old");
  // Started, at least one Progress and Finished.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().dump(), R"({"event":"Started","data":{"contentLength":300000}})");
  EXPECT_EQ(events.back().dump(), R"({"event":"Finished"})");
  uint64_t sum = 0;
  // Skips the first and last events. The chunk lengths in between must add up to the 300000 bytes
  // announced, however the download was split.
  for (size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["event"], "Progress");
    sum += events[i]["data"]["chunkLength"].get<uint64_t>();
  }
  EXPECT_EQ(sum, content.size());

  // Without Content-Length the length is left out.
  Host chunked;
  chunked.server.put("tessivo", Served{.body = content, .chunked = true});
  // `h` still says it runs 0.3.2 although its file was swapped, so the release is found again. Its
  // signature fits the second server too, because the content is the same; only the address is
  // changed.
  auto release = find_release(h.settings);
  ASSERT_TRUE(release.ok() && release->has_value());
  UpdateRelease r2 = **release;
  r2.url = chunked.server.url("tessivo");
  events.clear();
  ASSERT_TRUE(install_release(chunked.settings, r2, [&](const Json& m) { events.push_back(m); }).ok());
  EXPECT_EQ(events.front().dump(), R"({"event":"Started","data":{}})");
}

TEST(UpdaterDownloadAndInstall, RefusesWhatTheKeyDidNotSign) {
  Host h;
  const std::string content = random_bytes(300000);
  KeyPair foreign;
  h.server.put("tessivo", Served{content});
  UpdateRelease release;
  release.version = "0.4.0";
  release.url = h.server.url("tessivo");
  // A valid signature of these very bytes, so the key is the only thing wrong.
  release.signature = foreign.sign_b64(content);
  const auto st = install_release(h.settings, release, nullptr);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "Assinatura nao confere — artefato rejeitado");
  EXPECT_EQ(read_file(h.paths.exe_path), "old");
  struct stat s;
  // `lstat` must fail: nothing may be left under the download's name.
  EXPECT_NE(::lstat(h.paths.new_path.c_str(), &s), 0) << "the download is deleted";
}
