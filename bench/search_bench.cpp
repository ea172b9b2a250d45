// Song search at 10,000 and 50,000 songs, one benchmark per query class.
// Run: ./build/bench_search_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "db/connection.h"
#include "db/migrations.h"
#include "db/search.h"
#include "db/statement.h"
#include "library_gen.h"

namespace fs = std::filesystem;
using namespace tessivo;

namespace {

struct Library {
  fs::path home;
  Connection connection;
  size_t size = 0;
  std::string exact_title;
};

void fail(const std::string& what) {
  fmt::print(stderr, "search_bench: {}\n", what);
  std::exit(1);
}

std::unique_ptr<Library> build_library(size_t size) {
  auto lib = std::make_unique<Library>();
  std::string pattern = (fs::temp_directory_path() / "tessivo-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) fail("mkdtemp");
  lib->home = pattern;
  setenv("XDG_DATA_HOME", lib->home.c_str(), 1);
  fs::create_directories(lib->home / "tessivo");
  auto conn = open_database();
  if (!conn) fail(conn.error());
  sqlite3* db = conn->get();
  if (auto migrated = run_migrations(db); !migrated) fail(migrated.error());

  const auto songs = bench::generate_library(size);
  if (auto begun = execute_batch(db, "BEGIN"); !begun) fail(begun.error());
  for (auto name : bench::kCollections) {
    if (auto made = execute(db, "INSERT INTO collections (name) VALUES (?1)", name); !made) fail(made.error());
  }
  auto insert = prepare_statement(db,
                                  "INSERT INTO songs (title, content, collection_id, number, theme_name, override) "
                                  "VALUES (?1, ?2, (SELECT id FROM collections WHERE name = ?3), ?4, 'Louvor', 0)");
  if (!insert) fail(insert.error());
  for (const auto& song : songs) {
    sqlite3_reset(insert->get());
    auto bound = bind_all(db, insert->get(), std::string_view(song.title), std::string_view(song.content),
                          std::string_view(song.collection), song.number);
    if (!bound) fail(bound.error());
    if (auto ran = run_statement(db, insert->get()); !ran) fail(ran.error());
  }
  if (auto done = execute_batch(db, "COMMIT"); !done) fail(done.error());
  lib->exact_title = songs[songs.size() / 3].title;
  lib->size = size;
  lib->connection = std::move(*conn);
  return lib;
}

std::map<size_t, std::unique_ptr<Library>>& libraries() {
  static std::map<size_t, std::unique_ptr<Library>> built;
  return built;
}

Library& library(size_t size) {
  auto& slot = libraries()[size];
  if (!slot) slot = build_library(size);
  return *slot;
}

struct QueryClass {
  const char* name;
  std::string (*query)(const Library&);
  uint32_t (*offset)(const Library&);
};

uint32_t first_page(const Library&) { return 0; }

const QueryClass kClasses[] = {
    {"number_prefix", [](const Library&) { return std::string("12"); }, first_page},
    {"rare_word", [](const Library&) { return std::string(bench::kRareWord); }, first_page},
    {"common_word", [](const Library&) { return std::string(bench::kCommonWord); }, first_page},
    {"two_common_words",
     [](const Library&) { return fmt::format("{} {}", bench::kCommonWord, bench::kSecondCommonWord); }, first_page},
    {"one_letter_prefix", [](const Library&) { return std::string("s"); }, first_page},
    {"exact_title", [](const Library& lib) { return lib.exact_title; }, first_page},
    {"blank_list", [](const Library&) { return std::string(); }, first_page},
    {"blank_list_deep_offset", [](const Library&) { return std::string(); },
     [](const Library& lib) { return static_cast<uint32_t>(lib.size - 100); }},
};

void run_search(benchmark::State& state, size_t size, const QueryClass& cls) {
  Library& lib = library(size);
  const std::string query = cls.query(lib);
  const uint32_t offset = cls.offset(lib);
  int64_t total = 0;
  for (auto _ : state) {
    auto page = search_songs_page(lib.connection.get(), query, "Todas", 100, offset);
    if (!page) {
      state.SkipWithError(page.error().c_str());
      break;
    }
    total = page->total_count;
    benchmark::DoNotOptimize(page->songs.data());
  }
  state.counters["matches"] = static_cast<double>(total);
}

}  // namespace

int main(int argc, char** argv) {
  for (size_t size : {10000u, 50000u}) {
    for (const auto& cls : kClasses) {
      benchmark::RegisterBenchmark(fmt::format("search/{}/{}", size, cls.name).c_str(),
                                   [size, &cls](benchmark::State& state) { run_search(state, size, cls); })
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (auto& [size, lib] : libraries()) {
    lib->connection.reset();
    std::error_code ec;
    fs::remove_all(lib->home, ec);
  }
  return 0;
}
