/*
 * Exercises the audio cache end to end: how an address becomes a file name, how a lookup answers,
 * and how a download reaches the disk. The fixture points XDG_DATA_HOME at a temporary folder,
 * because the cache functions take no folder argument and find it through the environment. Tests
 * that need a network start a LocalServer with their own routes, call the cache functions, then
 * inspect both the returned path and the folder's contents. Failures are judged by the error text
 * and by the absence of files left behind.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "audio_cache/audio_cache.h"
#include "unit/net/local_server.h"

namespace tessivo {
namespace {

namespace fs = std::filesystem;
using tessivo::testing::LocalServer;

// Each test gets its own data folder.
class AudioCache : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/tessivo-audio-XXXXXX";
    root_ = mkdtemp(pattern);
    setenv("XDG_DATA_HOME", root_.c_str(), 1);
  }
  void TearDown() override {
    // The variable belongs to the whole process, so it is cleared here to keep later tests from
    // seeing a removed folder.
    unsetenv("XDG_DATA_HOME");
    fs::remove_all(root_);
  }
  fs::path cache() const { return root_ / "tessivo" / "audio_cache"; }
  // Lists whatever is in the folder, temporary files included, which is how the tests notice
  // leftovers. The existence check comes first because directory_iterator throws on a missing
  // folder. The order of names is unspecified, so compare counts or single names only.
  std::vector<std::string> cached_files() const {
    std::vector<std::string> names;
    if (fs::exists(cache()))
      for (const auto& entry : fs::directory_iterator(cache())) names.push_back(entry.path().filename().string());
    return names;
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path root_;
};

TEST(AudioCacheName, HashStemAndExtensionRule) {
  struct Case {
    std::string address;
    std::string extension;
  };
  // The stem is the first 16 hex digits of the address's SHA-256, and an address without an
  // extension falls back to mp3.
  EXPECT_EQ(audio_cache_file_name("abc"), "ba7816bf8f01cfea.mp3");
  EXPECT_EQ(audio_cache_file_name(""), "e3b0c44298fc1c14.mp3");
  // The results fit a rule that takes what follows the last dot of the last path segment and only
  // then cuts it at '?'. So "ouvir?arquivo=hino.ogg" gives ogg, "a.?q=1" gives an empty extension,
  // and a '#' fragment stays. A leading dot alone, as in ".oculto", starts no extension.
  const Case cases[] = {
      {"https://cdn.example/musicas/Hino.MP3?versao=2", "MP3"},
      {"https://cdn.example/ouvir?arquivo=hino.ogg", "ogg"},
      {"https://cdn.example/hino.mp3#t=10", "mp3#t=10"},
      {"https://cdn.example/audio/", "mp3"},
      {"https://cdn.example/audio//", "mp3"},
      {"https://cdn.example/.oculto", "mp3"},
      {"https://cdn.example/sem-ponto", "mp3"},
      {"https://cdn.example/a.?q=1", ""},
      {"C:\\musicas\\hino.wav", "wav"},
      {"https://cdn.example/a.tar.gz", "gz"},
      {"https://cdn.example/x/..", "mp3"},
  };
  for (const Case& c : cases) {
    std::string name = audio_cache_file_name(c.address);
    EXPECT_EQ(name.substr(16), "." + c.extension) << c.address;
    // The first character that is not lowercase hex must be the dot at index 16, which fixes the
    // stem's length.
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), 16u) << c.address;
  }
  EXPECT_NE(audio_cache_file_name("https://cdn.example/a.MP3").substr(0, 16),
            audio_cache_file_name("https://cdn.example/a.mp3").substr(0, 16));
}

TEST_F(AudioCache, LookupOfUnknownAddressIsNullAndMakesTheFolder) {
  auto path = get_cached_audio_path("https://cdn.example/nunca.mp3");
  ASSERT_TRUE(path.ok()) << path.error();
  // Not being cached is a successful answer holding no path; errors are kept for real failures.
  EXPECT_FALSE(path->has_value());
  EXPECT_TRUE(fs::is_directory(cache()));
}

TEST_F(AudioCache, DownloadsOnceThenServesTheFile) {
  LocalServer server([](httplib::Server& s) {
    s.Get("/hino.ogg", [](const httplib::Request&, httplib::Response& res) {
      // The length is given because the body has a zero byte: built from the bare literal, the
      // string would stop after 4 of the 9 bytes.
      res.set_content(std::string("OggS\0data", 9), "audio/ogg");
    });
    s.Get("/vazio", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "audio/mpeg"); });
  });
  const std::string url = server.url("/hino.ogg");
  auto first = download_audio(url);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(*first, (cache() / audio_cache_file_name(url)).string());
  EXPECT_TRUE(first->ends_with(".ogg"));
  EXPECT_EQ(read(*first), std::string("OggS\0data", 9));
  auto second = download_audio(url);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, *first);
  // One request seen after two downloads shows that the second was answered from the disk.
  EXPECT_EQ(server.seen().size(), 1u);
  EXPECT_EQ(get_cached_audio_path(url).value(), *first);

  // An empty body with a good status is a valid download and is cached as a file of zero bytes.
  auto empty = download_audio(server.url("/vazio"));
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_EQ(fs::file_size(*empty), 0u);
  EXPECT_EQ(cached_files().size(), 2u);  // no temporary file left behind
}

TEST_F(AudioCache, ConcurrentDownloadsOfOneAddressLeaveOneWholeFile) {
  // Declared before the server, whose handlers hold a reference to it, so that it outlives them.
  const std::string payload(300000, 'a');
  LocalServer server([&](httplib::Server& s) {
    s.Get("/grande.mp3", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(payload.size(), "audio/mpeg", [&](size_t offset, size_t length, httplib::DataSink& sink) {
        // The pause and the 16384-byte pieces stretch the transfer: 300000 bytes take at least 19
        // writes, which gives the two downloads time to overlap.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return sink.write(payload.data() + offset, std::min<size_t>(length, 16384));
      });
    });
  });
  const std::string url = server.url("/grande.mp3");
  // Both start as errors, so a thread that never stored its answer would fail the checks below.
  Result<std::string> first = err(""), second = err("");
  std::thread a([&] { first = download_audio(url); });
  std::thread b([&] { second = download_audio(url); });
  a.join();
  b.join();
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(read(*first), payload);
  EXPECT_EQ(cached_files(), std::vector<std::string>{audio_cache_file_name(url)});
}

TEST_F(AudioCache, ExistingFileIsServedWithoutNetwork) {
  const std::string url = "http://127.0.0.1:1/offline.mp3";  // nothing listens there
  fs::create_directories(cache());
  std::ofstream(cache() / audio_cache_file_name(url)).close();  // an empty file still counts
  // The address cannot be reached, so success can only come from the file's presence, whatever its
  // size.
  auto path = download_audio(url);
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(*path, (cache() / audio_cache_file_name(url)).string());
}

TEST_F(AudioCache, FailedDownloadsLeaveNoFile) {
  LocalServer server([](httplib::Server& s) {
    s.Get("/sumiu.mp3", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("not here", "text/plain");
    });
    s.Get("/cortado.mp3", [](const httplib::Request&, httplib::Response& res) {
      // Announces 1000 bytes but sends 3: the second call comes with offset 3 and returns false,
      // which breaks off the body.
      res.set_content_provider(1000, "audio/mpeg", [](size_t offset, size_t, httplib::DataSink& sink) {
        return offset == 0 && sink.write("ID3", 3);
      });
    });
    s.Get("/estranho.mp3", [](const httplib::Request&, httplib::Response& res) { res.status = 599; });
  });
  std::string gone;
  {
    // The server lives only for this block, so the address kept in gone has no server behind it
    // when it is used.
    LocalServer closed([](httplib::Server&) {});
    gone = closed.url("/x.mp3");
  }
  struct Case {
    std::string url;
    std::string error_prefix;
  };
  const Case cases[] = {
      {server.url("/sumiu.mp3"), "Download retornou status 404 Not Found"},
      {server.url("/estranho.mp3"), "Download retornou status 599 <unknown status code>"},
      {server.url("/cortado.mp3"), "Erro ao ler bytes do áudio: "},
      {gone, "Erro ao baixar áudio: "},
      {"file:///etc/passwd", "Erro ao baixar áudio: "},
  };
  for (const Case& c : cases) {
    auto result = download_audio(c.url);
    ASSERT_FALSE(result.ok()) << c.url;
    EXPECT_TRUE(result.error().starts_with(c.error_prefix)) << result.error();
    // A failed download must not make a later lookup report the address as cached.
    EXPECT_FALSE(get_cached_audio_path(c.url).value().has_value()) << c.url;
  }
  EXPECT_TRUE(cached_files().empty());
}

// A server that never ends its body (or announces more than a recording could be) must not fill the disk.
TEST_F(AudioCache, BodyPastTheLimitIsRefusedAndLeavesNoFile) {
  constexpr std::uint64_t limit = 64 * 1024;
  const std::string block(4096, 'x');
  LocalServer server([&](httplib::Server& s) {
    s.Get("/anunciado.mp3", [&](const httplib::Request&, httplib::Response& res) {
      // The announced length is 65537, one byte past the limit.
      res.set_content_provider(limit + 1, "audio/mpeg", [&](size_t offset, size_t length, httplib::DataSink& sink) {
        return sink.write(block.data(), std::min<size_t>(length, block.size()));
      });
    });
    s.Get("/sem-fim.mp3", [&](const httplib::Request&, httplib::Response& res) {
      // A chunked body announces no length, so the limit can only be noticed while reading: 16
      // blocks of 4096 bytes reach 65536 and the 17th passes it.
      res.set_chunked_content_provider("audio/mpeg", [&](size_t, httplib::DataSink& sink) {
        return sink.write(block.data(), block.size());
      });
    });
    s.Get("/no-limite.mp3", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(limit, 'a'), "audio/mpeg");
    });
  });
  for (const char* name : {"/anunciado.mp3", "/sem-fim.mp3"}) {
    auto result = download_audio(server.url(name), limit);
    ASSERT_FALSE(result.ok()) << name;
    EXPECT_EQ(result.error(), "Erro ao ler bytes do áudio: a resposta passa do limite de 65536 bytes") << name;
  }
  EXPECT_TRUE(cached_files().empty());
  // The limit is inclusive: a body of exactly 65536 bytes is kept.
  auto whole = download_audio(server.url("/no-limite.mp3"), limit);
  ASSERT_TRUE(whole.ok()) << whole.error();
  EXPECT_EQ(fs::file_size(*whole), limit);
}

TEST_F(AudioCache, FolderThatCannotBeMadeIsAnError) {
  std::ofstream(root_ / "tessivo").close();  // a file where the data folder should be
  auto path = get_cached_audio_path("abc");
  ASSERT_FALSE(path.ok());
  EXPECT_TRUE(path.error().starts_with("Erro ao criar diretório de cache de áudio: ")) << path.error();
  EXPECT_NE(path.error().find("(os error "), std::string::npos) << path.error();
  EXPECT_FALSE(download_audio("abc").ok());
}

}  // namespace
}  // namespace tessivo
