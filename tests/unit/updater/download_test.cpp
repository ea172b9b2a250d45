/*
 * Runs the updater's downloads against a local releases host and checks both the error text and
 * what is left on disk. An Update holds one installed program, its host and its settings; a test
 * publishes content with a signature, starts a download and then looks at the executable, its
 * backup, the new file beside it and the host's request count. The command and the plugin's
 * install_release are both driven, as they share the new file and the address rules. Most refusals
 * must leave the old program in place, and whether the new file is deleted or kept depends on the
 * step that failed.
 */
#include <sys/stat.h>

#include <thread>

#include <gtest/gtest.h>

#include "support/os_error.h"
#include "support/temp_file.h"
#include "unit/support/fifo_unblocker.h"
#include "unit/updater/fixtures.h"
#include "unit/updater/releases_server.h"
#include "updater/download.h"
#include "updater/exe_paths.h"
#include "updater/plugin.h"

using namespace tessivo;
using namespace tessivo::updater;
using namespace updater_test;

namespace {

// The smallest executable the updater accepts, so content meant to install is this size or larger,
// while content one byte shorter must be refused.
constexpr size_t kMiB = 1048576;

// Made on the first call and then shared by the tests. Its public half goes into each Update's
// settings, so what it signs is accepted; a test that needs a foreign signer makes its own
// KeyPair.
const KeyPair& key() {
  static const KeyPair k;
  return k;
}

// Uses lstat, so a symbolic link counts as present even when its target is gone. A failed lstat
// for whatever reason reads as absent.
bool present(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

// The emitted events, in order.
struct Events {
  // Guards `seen` while downloads run, since two threads can emit into the same Events. Tests read
  // it without the lock, so they must do that only after the downloads have ended.
  std::mutex mutex;
  std::vector<std::pair<std::string, Json>> seen;
  // The callback keeps a pointer to this object, so Events must outlive each download it is handed
  // to and must not be moved meanwhile.
  EmitEvent emit() {
    return [this](const std::string& event, const Json& payload) {
      std::lock_guard lock(mutex);
      seen.emplace_back(event, payload);
    };
  }
};

// An installed program and a releases host under "download/".
struct Update {
  // The order of the members matters: `paths` is built from `dir`, so `dir` has to be declared
  // before it.
  TempDir dir;
  ReleasesServer server;
  UpdaterExePaths paths = exe_paths_for(dir.path / "tessivo");
  UpdaterSettings settings;
  Events events;
  Update() {
    // The marker by which tests tell that the program was left alone, or that it went to the
    // backup.
    write_file(paths.exe_path, "old");
    ::chmod(paths.exe_path.c_str(), 0755);
    // The prefix ends in a slash, and addresses are compared with it as text; replace() and dmg()
    // ask for files below it.
    settings.releases_prefix = server.url("download/");
    settings.pubkey = key().pubkey_b64();
    settings.exe_path = paths.exe_path;
    settings.temp_dir = dir.path / "tmp";
    fs::create_directory(settings.temp_dir);
  }
  // Only where the server stalls on purpose: a busy machine may pause a healthy download for longer.
  void expect_stalls() { settings.stall_timeout = std::chrono::milliseconds(700); }
  // Publishes `content` with its signature in the .sig file's form.
  void publish(const std::string& name, const std::string& content, Served how = {}) {
    // Overwrites any body in `how`, so callers fill in only the manner of serving. The signature
    // is served plainly in any case: a stalled or chunked file still has a healthy .sig.
    how.body = content;
    server.put("download/" + name, how);
    server.put("download/" + name + ".sig", Served{key().sign_b64(content)});
  }
  // Runs the whole command: file, signature, check and swap. A success carries the path of the
  // executable.
  Result<std::string> replace(const std::string& name) {
    return download_and_replace_exe(settings, server.url("download/" + name), server.url("download/" + name + ".sig"),
                                    events.emit());
  }
  // The disk image is left in the temporary folder and nothing is swapped; a success carries the
  // image's path.
  Result<std::string> dmg(const std::string& name) {
    return download_dmg(settings, server.url("download/" + name), server.url("download/" + name + ".sig"),
                        events.emit());
  }
};

}  // namespace

TEST(DownloadAndReplaceExe, VerifiedDownloadTakesTheExecutablesPlace) {
  for (bool legacy : {false, true}) {
    Update u;
    // Just above the 1 MiB floor, with a different seed for each signature form so the two runs
    // install different bytes.
    const std::string content = random_bytes(kMiB + 1000, legacy ? 1 : 2);
    u.server.put("download/app", Served{content});
    u.server.put("download/app.sig", Served{base64(key().sign(content, legacy))});
    // A file left by an earlier attempt must be replaced, neither stopping the download nor mixing
    // with its bytes.
    write_file(u.paths.new_path, "leftover");

    const auto r = u.replace("app");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, u.paths.exe_path.string());
    EXPECT_EQ(read_file(u.paths.exe_path), content);
    EXPECT_EQ(read_file(u.paths.backup_path), "old");
    EXPECT_FALSE(present(u.paths.new_path));
    struct stat st;
    ::stat(u.paths.exe_path.c_str(), &st);
    // The mask drops the file type bits, leaving the permissions: the new file has to be
    // executable like the one it replaced.
    EXPECT_EQ(st.st_mode & 0777, 0755u);

    ASSERT_FALSE(u.events.seen.empty());
    uint64_t last = 0;
    for (const auto& [event, payload] : u.events.seen) {
      EXPECT_EQ(event, "update-download-progress");
      EXPECT_EQ(payload.size(), 2u);
      EXPECT_EQ(payload.begin().key(), "downloaded") << "keys in this order";
      // Strictly greater, starting from 0, so an event that reports no bytes or repeats the last
      // count fails.
      EXPECT_GT(payload["downloaded"].get<uint64_t>(), last);
      last = payload["downloaded"].get<uint64_t>();
      EXPECT_EQ(payload["total"].get<uint64_t>(), content.size());
    }
    EXPECT_EQ(last, content.size());
  }
}

TEST(DownloadAndReplaceExe, AddressOutsideThePrefixSendsNoRequest) {
  Update u;
  const std::string prefix = u.settings.releases_prefix;  // http://127.0.0.1:PORT/download/
  // Each address differs from the prefix in one respect: another loopback host, another letter
  // case in the path, the final slash missing, https for http, and a local file.
  std::string other_host = prefix;
  other_host.replace(other_host.find("127.0.0.1"), 9, "127.0.0.2");
  std::string upper = prefix;
  upper.replace(upper.find("download"), 8, "DOWNLOAD");
  for (const std::string& url :
       {other_host + "app", upper + "app", prefix.substr(0, prefix.size() - 1), "https" + prefix.substr(4) + "app",
        std::string("file:///etc/passwd")}) {
    // The signature's address lies within the prefix, so the refusal can only come from the file's
    // address.
    const auto exe = download_and_replace_exe(u.settings, url, prefix + "app.sig", u.events.emit());
    ASSERT_FALSE(exe.ok());
    EXPECT_EQ(exe.error(), "URL de atualizacao nao permitida: " + url);
    const auto dmg = download_dmg(u.settings, url, prefix + "app.sig", u.events.emit());
    ASSERT_FALSE(dmg.ok());
    EXPECT_EQ(dmg.error(), "URL de atualizacao nao permitida: " + url);
  }
  // Five addresses through two functions make ten calls, and not one may reach the host.
  EXPECT_EQ(u.server.requests(), 0);
  // The prefix itself passes the test (and meets a 404 here).
  EXPECT_EQ(download_and_replace_exe(u.settings, prefix, prefix + "x.sig", u.events.emit()).error(),
            "Download falhou: HTTP 404 Not Found");
  // One request, not two: after the file's 404 the signature is not asked for.
  EXPECT_EQ(u.server.requests(), 1);
}

TEST(DownloadAndReplaceExe, SizeFloors) {
  Update u;
  // The signature is valid, so size alone can cause the refusal. The floor is inclusive: 1048575
  // bytes fail here and 1048576 pass below.
  u.publish("small", random_bytes(kMiB - 1));
  auto r = u.replace("small");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Arquivo baixado muito pequeno (1048575 bytes) — possivel erro de download");
  EXPECT_FALSE(present(u.paths.new_path));
  EXPECT_EQ(read_file(u.paths.exe_path), "old");

  u.publish("exact", random_bytes(kMiB));
  EXPECT_TRUE(u.replace("exact").ok());

  // The disk image has a floor of its own, 1024 bytes, also inclusive: 1023 fail and 1024 pass.
  u.publish("small.dmg", random_bytes(1023));
  auto d = u.dmg("small.dmg");
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error(), "Arquivo baixado muito pequeno (1023 bytes) — possível erro de download");
  EXPECT_FALSE(present(u.settings.temp_dir / "zorvane-update.dmg"));

  const std::string image = random_bytes(1024);
  u.publish("ok.dmg", image);
  d = u.dmg("ok.dmg");
  ASSERT_TRUE(d.ok()) << d.error();
  EXPECT_EQ(*d, (u.settings.temp_dir / "zorvane-update.dmg").string());
  EXPECT_EQ(read_file(*d), image);
}

TEST(DownloadAndReplaceExe, UnprovenDownloadIsDeletedAndTheProgramUntouched) {
  const std::string content = random_bytes(kMiB + 10);
  std::string changed = content;
  // Flips a single bit in the middle and keeps the length, so the size floor passes and only the
  // signature check can notice.
  changed[kMiB / 2] ^= 0x20;
  KeyPair foreign;
  struct Case {
    const char* name;
    std::string served, signature, expected_prefix;
  } cases[] = {
      {"raw signature file", content, key().sign(content), "Erro ao decodificar base64: "},
      {"foreign key", content, foreign.sign_b64(content), "Assinatura nao confere — artefato rejeitado"},
      {"changed byte", changed, key().sign_b64(content), "Assinatura nao confere — artefato rejeitado"},
      {"not a signature", content, base64("ola"), "Assinatura invalida: "},
  };
  for (const auto& c : cases) {
    // A fresh installation for each case, so a file left by one cannot hide or cause a failure in
    // the next.
    Update u;
    u.server.put("download/app", Served{c.served});
    u.server.put("download/app.sig", Served{c.signature});
    const auto r = u.replace("app");
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_TRUE(r.error().starts_with(c.expected_prefix)) << c.name << ": " << r.error();
    EXPECT_FALSE(present(u.paths.new_path)) << c.name;
    EXPECT_EQ(read_file(u.paths.exe_path), "old") << c.name;
    // Without a backup, the old program was not moved aside even for a moment: the check comes
    // before the swap starts.
    EXPECT_FALSE(present(u.paths.backup_path)) << c.name;
  }
  Update u;  // the product build without a key refuses every update
  u.settings.pubkey = "";
  u.publish("app", content);
  EXPECT_TRUE(u.replace("app").error().starts_with("Chave publica invalida: "));
}

// The check reads the file the download wrote, as every file from outside is read: a FIFO put in its place
// (the folder may be writable by others) is refused at once, without waiting for a writer and without taking
// what a writer sends, even when that is signed.
TEST(VerifyDownload, OnlyARegularFileIsChecked) {
  Update u;
  ASSERT_EQ(::mkfifo(u.paths.new_path.c_str(), 0600), 0);
  Status verified = ok_status();
  {
    tessivo::testing::FifoUnblocker unblock(u.paths.new_path);  // writes "x" if the check waits in open()
    // The signature matches the "x" that the helper writes. A check that read from the pipe would
    // therefore succeed, and only the test of the file's type can give the error expected below.
    verified = verify_download(u.settings, u.paths.new_path, key().sign_b64("x"));
    EXPECT_FALSE(unblock.needed()) << "the check waited in open() for a writer";
  }
  EXPECT_EQ(verified.ok() ? "" : verified.error(), "Erro ao ler arquivo baixado: Não é um arquivo regular");
  // What was refused is also removed, so the pipe cannot stand in the way of the next download.
  EXPECT_FALSE(present(u.paths.new_path));
}

TEST(DownloadAndReplaceExe, SignatureFetchFailuresKeepTheDownload) {
  Update u;
  const std::string content = random_bytes(kMiB + 10);
  u.server.put("download/app", Served{content});
  auto r = u.replace("app");  // no .sig published
  EXPECT_EQ(r.error(), "Download da assinatura falhou: HTTP 404 Not Found");
  // A signature that cannot be fetched leaves the download on disk, unlike one that was fetched
  // and does not match, which deletes it.
  EXPECT_EQ(read_file(u.paths.new_path), content);

  const std::string outside = u.server.url("outro/app.sig");
  r = download_and_replace_exe(u.settings, u.server.url("download/app"), outside, u.events.emit());
  EXPECT_EQ(r.error(), "URL de atualizacao nao permitida: " + outside);
  EXPECT_EQ(read_file(u.paths.new_path), content);
  EXPECT_EQ(read_file(u.paths.exe_path), "old");

  // A "signature" of megabytes is not read into memory.
  u.server.put("download/app.sig", Served{std::string(3 * kMiB, 'A')});
  // The body is 3 MiB against a limit of 1 MiB for signatures, so reading must stop at the limit
  // before any decoding is tried.
  r = u.replace("app");
  EXPECT_EQ(r.error(), "Erro ao ler assinatura: a resposta passa do limite de 1 MiB");
  EXPECT_EQ(read_file(u.paths.exe_path), "old");
}

TEST(DownloadAndReplaceExe, TransferFailures) {
  {
    Update u;  // 404: nothing created
    const auto r = u.replace("nada");
    EXPECT_EQ(r.error(), "Download falhou: HTTP 404 Not Found");
    EXPECT_FALSE(present(u.paths.new_path));
    // 599 has no standard reason phrase, so the message must carry the placeholder text in its
    // place.
    u.server.put("download/teapot", Served{"", 599});
    EXPECT_EQ(u.replace("teapot").error(), "Download falhou: HTTP 599 <unknown status code>");
  }
  {
    Update u;  // a server that stops answering: ends with an error, the partial file deleted
    u.expect_stalls();
    u.publish("app", random_bytes(kMiB + 10), Served{.body = "", .stall = true});
    const auto r = u.replace("app");
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().starts_with("Erro durante download: ")) << r.error();
    EXPECT_FALSE(present(u.paths.new_path));
    EXPECT_EQ(read_file(u.paths.exe_path), "old");
  }
  {
    Update u;  // nobody listening
    // The prefix moves along with the address. Otherwise the address would be refused as outside
    // the prefix and no connection would be tried.
    u.settings.releases_prefix = "http://127.0.0.1:1/";
    const auto r = download_and_replace_exe(u.settings, "http://127.0.0.1:1/app", "http://127.0.0.1:1/app.sig",
                                            u.events.emit());
    EXPECT_TRUE(r.error().starts_with("Erro ao iniciar download: ")) << r.error();
  }
  {
    Update u;  // a leftover that cannot be removed: no download
    // A folder with a file in it cannot be removed the way a single leftover file can, which
    // forces the failure before the first request.
    fs::create_directory(u.paths.new_path);
    write_file(u.paths.new_path / "x", "x");
    u.publish("app", random_bytes(kMiB));
    EXPECT_TRUE(u.replace("app").error().starts_with("Erro ao remover .exe.new anterior: ")) << u.replace("app").error();
    EXPECT_EQ(u.server.requests(), 0);
  }
  {
    Update u;
    // The setting holds either a path or an error. The error must come back unchanged, and before
    // anything is asked of the host.
    u.settings.exe_path = err("Erro ao obter caminho do executavel: teste");
    u.publish("app", random_bytes(kMiB));
    EXPECT_EQ(u.replace("app").error(), "Erro ao obter caminho do executavel: teste");
    EXPECT_EQ(u.server.requests(), 0);
  }
}

namespace {

// What the download asked of the system, consecutive writes as one; `g_fsync_fails` makes its flush fail.
std::vector<std::string> g_file_calls;
// Shared by the whole test program, so a test that sets it must clear it again before it can
// return early.
bool g_fsync_fails = false;

// The lambdas capture nothing and report through the globals above. Writes and flushes still reach
// the system unless a failure is asked for; the remaining calls are the ordinary ones.
const FileCalls kWatchedCalls{
    [](int fd, const void* data, size_t size) {
      // Runs of writes are folded, so the size of the network's chunks does not matter: write,
      // write, fsync is recorded as write, fsync.
      if (g_file_calls.empty() || g_file_calls.back() != "write") g_file_calls.push_back("write");
      return ::write(fd, data, size);
    },
    [](int fd) {
      g_file_calls.push_back("fsync");
      if (!g_fsync_fails) return ::fsync(fd);
      // A failing fsync returns -1 with the reason in errno, and the updater's message is built
      // from that reason.
      errno = EIO;
      return -1;
    },
    system_file_calls().rename,
    system_file_calls().link,
    system_file_calls().open_folder,
};

}  // namespace

// The new executable is on the disk before it takes the old one's place; when it cannot be flushed nothing
// takes its place and nothing of it is left.
TEST(DownloadAndReplaceExe, TheDownloadIsFlushedBeforeItsSwapAndAFailedFlushKeepsTheProgram) {
  for (const bool fails : {false, true}) {
    Update u;
    u.settings.file_calls = &kWatchedCalls;
    g_file_calls.clear();
    g_fsync_fails = fails;
    const std::string content = random_bytes(kMiB + 77);
    u.publish("app", content);
    const auto r = u.replace("app");
    // Cleared directly after the call, before an ASSERT can leave the test and pass the failure on
    // to later ones.
    g_fsync_fails = false;
    // Expected in both runs. A write after the flush would add a third entry, and a missing flush
    // would leave just one.
    EXPECT_EQ(g_file_calls, (std::vector<std::string>{"write", "fsync"}));
    if (!fails) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(read_file(u.paths.exe_path), content);
      continue;
    }
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Erro ao escrever arquivo: " + os_error_text(EIO));
    EXPECT_FALSE(present(u.paths.new_path));
    EXPECT_EQ(read_file(u.paths.exe_path), "old");
    EXPECT_FALSE(present(u.paths.backup_path));
  }
}

TEST(DownloadAndReplaceExe, WithoutContentLengthTotalIsZero) {
  Update u;
  const std::string content = random_bytes(kMiB + 5);
  // A chunked answer has no Content-Length, so the total is unknown and each event must report it
  // as 0 while `downloaded` still counts up to the full size.
  u.publish("app", content, Served{.body = "", .chunked = true});
  ASSERT_TRUE(u.replace("app").ok());
  ASSERT_FALSE(u.events.seen.empty());
  for (const auto& [event, payload] : u.events.seen) EXPECT_EQ(payload["total"], 0);
  EXPECT_EQ(u.events.seen.back().second["downloaded"], content.size());
}

TEST(DownloadTargets, AreCreatedNewNeverThroughALink) {
  Update u;
  const fs::path victim = u.dir.path / "victim";
  write_file(victim, "precious");
  // Both targets start as links to the victim file. Opening them for writing without removing the
  // link first would overwrite "precious".
  fs::create_symlink(victim, u.settings.temp_dir / "zorvane-update.dmg");
  fs::create_symlink(victim, u.paths.new_path);

  const std::string image = random_bytes(4096);
  u.publish("ok.dmg", image);
  ASSERT_TRUE(u.dmg("ok.dmg").ok());
  const std::string content = random_bytes(kMiB + 3);
  u.publish("app", content);
  ASSERT_TRUE(u.replace("app").ok());

  EXPECT_EQ(read_file(victim), "precious");
  // symlink_status looks at the entry itself; plain status would follow a link and call it a
  // regular file too.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(u.settings.temp_dir / "zorvane-update.dmg")));
  EXPECT_EQ(read_file(u.settings.temp_dir / "zorvane-update.dmg"), image);
  EXPECT_EQ(read_file(u.paths.exe_path), content);
}

TEST(DownloadAndReplaceExe, SecondDownloadIsRefusedWhileOneWritesExeNew) {
  // Both roads (the command and the updater plugin) share exe.new: the second must not delete the first's file.
  Update u;
  const std::string content = random_bytes(2 * kMiB, 5);
  // The first download ends by itself after 700 ms of silence, and the refusals below have to
  // happen while it is still waiting.
  u.expect_stalls();
  Served stalls;
  stalls.stall = true;
  u.publish("stalls", content, stalls);
  std::thread first([&] {
    auto r = u.replace("stalls");
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().starts_with("Erro durante download: ")) << r.error();  // its own failure, not the other's
  });
  // Waits up to 2.5 s (500 times 5 ms) for the new file to appear, the sign that the first
  // download has begun writing. Starting the second sooner could let it win the race.
  for (int i = 0; i < 500 && !present(u.paths.new_path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(present(u.paths.new_path));

  u.publish("app", content);
  auto second = u.replace("app");
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "Outra atualizacao ja esta sendo baixada");
  // The plugin's road gets the signature inside the release description and fetches no .sig, yet
  // it must meet the same refusal.
  UpdateRelease release;
  release.version = "0.4.0";
  release.url = u.server.url("download/app");
  release.signature = key().sign_b64(content);
  const auto plugin = install_release(u.settings, release, nullptr);
  ASSERT_FALSE(plugin.ok());
  EXPECT_EQ(plugin.error(), "Outra atualizacao ja esta sendo baixada");
  EXPECT_TRUE(present(u.paths.new_path)) << "the running download keeps its file";
  // Joined before the third attempt, so the first has given up its claim on the new file by then.
  first.join();

  // Once the first has ended, the next one runs.
  auto third = u.replace("app");
  ASSERT_TRUE(third.ok()) << third.error();
  EXPECT_EQ(read_file(u.paths.exe_path), content);
}

TEST(UpdateDownloads, BodyPastTheLimitIsRefusedAndNotKept) {
  struct Case {
    const char* name;
    Served how;
    uint64_t limit;
  } cases[] = {
      // Announced past the limit: refused at the head, before a byte is written.
      {"announced", Served{}, 2 * kMiB},
      {"announced past the built-in limit", Served{.zeros = kMaxUpdateBytes + 1}, kMaxUpdateBytes},
      // Not announced: the file grows to the limit and no further, then goes.
      {"not announced", Served{.chunked = true}, 2 * kMiB},
  };
  for (const auto& c : cases) {
    for (bool plugin : {false, true}) {
      Update u;
      // The published body is 3 MiB against a 2 MiB limit. In the case of the built-in limit the
      // announced size is one byte over it.
      u.settings.max_download_bytes = c.limit;
      u.publish("app", random_bytes(3 * kMiB), c.how);
      std::vector<Json> channel;
      Status result = ok_status();
      if (plugin) {
        UpdateRelease release;
        release.url = u.server.url("download/app");
        // Signs other content on purpose: the limit must end the download before the signature
        // counts, or the error would be a different one.
        release.signature = key().sign_b64("x");
        result = install_release(u.settings, release, [&](const Json& m) { channel.push_back(m); });
      } else {
        auto replaced = u.replace("app");
        // The command returns a path or an error and the plugin only a status, so the error is
        // moved across and both roads share the checks below.
        if (!replaced) result = std::move(replaced).take_error();
      }
      const std::string where = std::string(c.name) + (plugin ? " (plugin)" : "");
      ASSERT_FALSE(result.ok()) << where;
      EXPECT_EQ(result.error(), fmt::format("Erro durante download: a resposta passa do limite de {} MiB", c.limit / kMiB))
          << where;
      EXPECT_FALSE(present(u.paths.new_path)) << where;
      EXPECT_EQ(read_file(u.paths.exe_path), "old") << where;
      // With an announced size the refusal comes from the head alone, so neither road may have
      // reported progress.
      if (!c.how.chunked) {
        EXPECT_TRUE(u.events.seen.empty()) << where;
        EXPECT_TRUE(channel.empty()) << where;
      }
      // Checks the command's road only: the plugin reports to `channel`, so `seen` stays empty in
      // its runs.
      for (const auto& [event, payload] : u.events.seen) EXPECT_LE(payload["downloaded"].get<uint64_t>(), c.limit) << where;
    }
  }
}

TEST(UpdateDownloads, DripBelowTheMinimumSpeedIsEnded) {
  Update u;  // a window of 1 s at the built-in minimum speed; the drip sends 1,000 bytes a second
  u.settings.stall_timeout = std::chrono::seconds(1);
  // 6000 bytes at 1000 a second would take about 6 s. Bytes keep arriving, so a timeout on silence
  // alone would not fire; the speed of each window, below 4096 bytes a second, has to end it.
  u.publish("app", random_bytes(6000), Served{.drip = true});
  const auto r = u.replace("app");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("Erro durante download: a transferência ficou lenta demais: menos de 4 KiB/s "
                                    "durante 1 s"))
      << r.error();
  EXPECT_FALSE(present(u.paths.new_path));
  EXPECT_EQ(read_file(u.paths.exe_path), "old");
}

TEST(UpdateDownloads, RedirectsStayWithinThePrefix) {
  Update u;
  const std::string content = random_bytes(kMiB + 7);
  u.publish("app", content);
  // The copy outside the prefix is complete and correctly signed, so only the rule on addresses
  // can refuse it.
  u.server.put("outro/app", Served{content});
  u.server.put("outro/app.sig", Served{key().sign_b64(content)});
  const std::string prefix = u.settings.releases_prefix;
  const auto moved = [&](const std::string& to) { return Served{.status = 302, .location = u.server.url(to)}; };

  // Within the prefix a redirect is followed, for the file and for its signature.
  u.server.put("download/moved", moved("download/app"));
  u.server.put("download/moved.sig", moved("download/app.sig"));
  auto r = u.replace("moved");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read_file(u.paths.exe_path), content);

  // Off the prefix: refused at the hop, the target never asked for.
  u.server.put("download/away", moved("outro/app"));
  u.server.put("download/away.sig", moved("outro/app.sig"));
  const std::string refused = "redirecionamento recusado, destino fora de " + prefix + ": ";
  int before = u.server.requests();
  r = u.replace("away");
  EXPECT_EQ(r.error(), "Erro ao iniciar download: " + refused + u.server.url("outro/app"));
  // One request, the one answered by the redirect: neither its target nor the signature is asked
  // for.
  EXPECT_EQ(u.server.requests(), before + 1);
  EXPECT_FALSE(present(u.paths.new_path));
  UpdateRelease release;
  release.url = u.server.url("download/away");
  release.signature = key().sign_b64(content);
  EXPECT_EQ(install_release(u.settings, release, nullptr).error(),
            "Erro ao iniciar download: " + refused + u.server.url("outro/app"));

  before = u.server.requests();
  r = download_and_replace_exe(u.settings, u.server.url("download/app"), u.server.url("download/away.sig"),
                               u.events.emit());
  EXPECT_EQ(r.error(), "Erro ao baixar assinatura: " + refused + u.server.url("outro/app.sig"));
  // Two requests: the file itself, which is within the prefix, and the signature's redirect, which
  // is refused before its target is reached.
  EXPECT_EQ(u.server.requests(), before + 2);

  // The release description's own address is held to the prefix as well: no request at all.
  release.url = u.server.url("outro/app");
  before = u.server.requests();
  EXPECT_EQ(install_release(u.settings, release, nullptr).error(),
            "URL de atualizacao nao permitida: " + release.url);
  EXPECT_EQ(u.server.requests(), before);
}
