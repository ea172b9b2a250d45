// Song search at 10,000 and 50,000 songs, one benchmark per query class: "search/..." the program's
// search, "before/..." the statements it replaced (bench/search_reference.h) on a copy of the library in
// its earlier form, side by side in one run; "page_json/..." the native side of the command as the page
// sees it (the search, the page's JSON built and serialised); at 10,000 songs the parts of the earlier
// statements taken apart ("breakdown/..."), to show where their time went.
// Run: ./build/bench_search_bench --benchmark_repetitions=30 --benchmark_report_aggregates_only=true
// (each repetition of a query class is one search; the median and the p95 of the repetitions are printed)
// (add --benchmark_filter='search/|before/' for the query classes only).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "db/connection.h"
#include "db/migrations.h"
#include "db/search.h"
#include "db/search_text.h"
#include "db/statement.h"
#include "db/title_order.h"
#include "library_seed.h"
#include "search_reference.h"

namespace fs = std::filesystem;
using namespace tessivo;

namespace {

// One generated library, kept in two databases so that both sides of a comparison search the same
// songs. connection holds the current schema, earlier holds a copy rewritten by kEarlierForm.
// exact_title and size are kept because some query classes derive their text or offset from them.
struct Library {
  fs::path home;
  Connection connection;
  Connection earlier;  // the same songs, in the form the replaced statements ran on
  size_t size = 0;
  std::string exact_title;
};

// Ends the process, so callers may use a result right after its check without another branch.
void fail(const std::string& what) {
  fmt::print(stderr, "search_bench: {}\n", what);
  std::exit(1);
}

// Seeds a fresh database, picks the title for the exact_title class, then copies the file and
// turns the copy into the earlier form. The copy is made after seeding and before any rewriting,
// so both databases hold the same rows.
std::unique_ptr<Library> build_library(size_t size) {
  auto lib = std::make_unique<Library>();
  auto home = bench::private_data_home("tessivo-bench");
  if (!home) fail(home.error());
  lib->home = *home;
  auto conn = bench::open_migrated_database();
  if (!conn) fail(conn.error());
  // This raw handle is used until the connection moves into lib at the end; the move hands over
  // ownership, so the database stays open.
  sqlite3* db = conn->get();
  const auto songs = bench::generate_library(size);
  if (auto seeded = bench::insert_library(db, songs); !seeded) fail(seeded.error());
  // An exact title of three words or more with accents and punctuation, as the operator would type it from a printed list.
  for (size_t i = songs.size() / 3; i < songs.size() && lib->exact_title.empty(); ++i) {
    // The scan starts a third of the way in and stops at the first title that fits. If none fits,
    // exact_title stays empty and that class runs as a blank search.
    const std::string& t = songs[i].title;
    // A byte of 0x80 or above belongs to a multi-byte UTF-8 character. The cast is needed because
    // a signed char would be negative for such bytes and never reach 0x80.
    const bool accented = std::any_of(t.begin(), t.end(), [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; });
    // Two spaces mean at least three words.
    if (accented && t.find_first_of(",!?") != std::string::npos && std::count(t.begin(), t.end(), ' ') >= 2 &&
        t.find('(') == std::string::npos) {
      lib->exact_title = t;
    }
  }
  const std::string earlier_path = (lib->home / "earlier.db").string();
  // VACUUM INTO writes a compacted copy of the open database to a new file, so neither side is
  // charged for pages scattered by the seeding.
  if (auto copied = execute_batch(db, fmt::format("VACUUM INTO '{}'", earlier_path).c_str()); !copied) {
    fail(copied.error());
  }
  sqlite3* earlier = nullptr;
  if (sqlite3_open(earlier_path.c_str(), &earlier) != SQLITE_OK) fail("open earlier");
  lib->earlier.reset(earlier);
  // SQLite keeps collations per connection, so the copy needs its own registration before
  // statements that sort or index titles with it.
  if (auto registered = register_title_collation(earlier); !registered) fail(registered.error());
  sqlite3_int64 mmap_size = 256ll << 20;  // as the program's own connection reads
  // The call takes the limit by pointer and writes the previous limit back through it, so it needs
  // a variable and not a constant.
  sqlite3_file_control(earlier, "main", SQLITE_FCNTL_MMAP_SIZE, &mmap_size);
  // Drops the search indexes and triggers and rebuilds the full-text table from the copied songs,
  // so the reference statements cannot profit from the newer structures.
  if (auto undone = execute_batch(earlier, reference::kEarlierForm); !undone) fail(undone.error());
  lib->size = size;
  lib->connection = std::move(*conn);
  return lib;
}

// Owns the built libraries by size. It is a function so that library() and the clean-up in main
// reach the same map.
std::map<size_t, std::unique_ptr<Library>>& libraries() {
  static std::map<size_t, std::unique_ptr<Library>> built;
  return built;
}

// Builds a library on first use, so a filtered run seeds only the sizes it needs. The benchmarks
// call it before their timing loop, which keeps the seeding out of the figures. The reference
// stays valid while other sizes are added, since the map holds pointers.
Library& library(size_t size) {
  auto& slot = libraries()[size];
  if (!slot) slot = build_library(size);
  return *slot;
}

// Text and offset are functions of the library because some depend on its contents: the exact
// title is found while building, and deep offsets follow the size. They are plain function
// pointers, so the lambdas in the table must not capture.
struct QueryClass {
  const char* name;
  std::string (*query)(const Library&);
  uint32_t (*offset)(const Library&);
};

uint32_t first_page(const Library&) { return 0; }

// The deep blank list starts 100 songs before the end, so 10,000 songs give offset 9,900 and the
// last full page. The deep common-word search starts at eight tenths of the size: 8,000 or 40,000.
// Registered benchmarks keep references to these entries, so the table must outlive the run.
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
    {"common_word_deep_offset", [](const Library&) { return std::string(bench::kCommonWord); },
     [](const Library& lib) { return static_cast<uint32_t>(lib.size * 8 / 10); }},
};

enum class Side { after, before, page_json };

// Query and offset are worked out before the loop, so only the search is timed, plus the JSON for
// page_json. Both search calls return the same page type, which lets one body serve all sides.
void run_search(benchmark::State& state, size_t size, const QueryClass& cls, Side side) {
  Library& lib = library(size);
  const std::string query = cls.query(lib);
  const uint32_t offset = cls.offset(lib);
  int64_t total = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    // Only before reads the earlier copy; after and page_json share the current search, so their
    // difference is the cost of the JSON.
    auto page = side == Side::before ? reference::reference_search(lib.earlier.get(), query, "Todas", 100, offset)
                                     : search_songs_page(lib.connection.get(), query, "Todas", 100, offset);
    if (!page) {
      // SkipWithError only marks the run as failed; the loop has to be left by hand.
      state.SkipWithError(page.error().c_str());
      break;
    }
    total = page->total_count;
    if (side == Side::page_json) {
      // What the command hands the bridge: the page as JSON, then its text.
      const std::string text = Json(*page).dump();
      bytes = text.size();
      benchmark::DoNotOptimize(text.data());
    }
    // Keeps the compiler from treating the page as unused and dropping work.
    benchmark::DoNotOptimize(page->songs.data());
  }
  // The match count is reported on each side, so a difference between search and before shows up
  // beside the timings.
  state.counters["matches"] = static_cast<double>(total);
  if (side == Side::page_json) state.counters["json_bytes"] = static_cast<double>(bytes);
  state.SetLabel(query.empty() ? fmt::format("offset {}", offset) : fmt::format("'{}' offset {}", query, offset));
}

// The page's JSON alone: built from the songs of a full page, then serialised.
void run_page_json(benchmark::State& state, bool serialise) {
  // The search runs once, outside the loop. Each iteration converts the same page again, and the
  // gap between the build_only and build_and_dump figures is the cost of serialising.
  Library& lib = library(10000);
  auto page = search_songs_page(lib.connection.get(), std::string(bench::kCommonWord), "Todas", 100, 0);
  if (!page) fail(page.error());
  for (auto _ : state) {
    Json json = *page;
    if (serialise) {
      const std::string text = json.dump();
      benchmark::DoNotOptimize(text.data());
    }
    benchmark::DoNotOptimize(json);
  }
}

// Breakdown: variants of the search statements, run as they are (rows stepped, nothing read).
struct Probe {
  std::string name;
  std::string sql;
  std::vector<std::string> texts;  // bound as ?1, ?2, … ; "#n" binds the integer n
};

constexpr const char* kSongCols =
    "s.id, s.title, s.content, c.name, s.api_id, s.number, s.theme_name, s.override, s.added_at, s.audio_url, "
    "s.subtitle";
constexpr const char* kJoin = "songs s JOIN collections c ON s.collection_id = c.id";

// The earlier page statement with three replaceable parts: the columns, the test for the first
// tier and the bm25 term. The tiers put an exact title first, then a match in the title, then the
// rest. Parameter numbers are the same in every variant, so one list of values fits all: ?1 terms,
// ?2 collection, ?3 limit, ?4 offset, ?5 title terms, ?6 typed word.
std::string page_variant(const char* columns, const char* tier0, bool with_bm25) {
  return fmt::format(
      "WITH title_matches AS (SELECT rowid FROM songs_fts WHERE songs_fts MATCH ?5) "
      "SELECT {} FROM songs_fts fts JOIN songs s ON fts.rowid = s.id JOIN collections c ON s.collection_id = c.id "
      "LEFT JOIN title_matches tm ON tm.rowid = fts.rowid "
      "WHERE songs_fts MATCH ?1 AND (c.name = ?2 OR ?2 = 'Todas') "
      "ORDER BY CASE WHEN {} THEN 0 WHEN tm.rowid IS NOT NULL THEN 1 ELSE 2 END, {}"
      "s.number IS NULL, s.number ASC, s.title ASC LIMIT ?3 OFFSET ?4",
      columns, tier0, with_bm25 ? "bm25(songs_fts, 25.0, 1.0), " : "");
}

// Each group starts from a full statement and leaves out one part at a time, so the difference
// between two figures gives the cost of that part.
std::vector<Probe> probes() {
  std::vector<Probe> out;
  const std::string list_order = "ORDER BY s.number IS NULL, s.number ASC, s.title ASC LIMIT 100 OFFSET 0";
  out.push_back({"list/statement", fmt::format("SELECT {}, COUNT(*) OVER() FROM {} WHERE (c.name = ?1 OR ?1 = "
                                               "'Todas') {}", kSongCols, kJoin, list_order), {"Todas"}});
  // Same filter, order and window count, but only the id is selected, so the song texts are not
  // returned.
  out.push_back({"list/without_lyrics", fmt::format("SELECT s.id, COUNT(*) OVER() FROM {} WHERE (c.name = ?1 OR "
                                                    "?1 = 'Todas') {}", kJoin, list_order), {"Todas"}});
  out.push_back({"list/without_window_count", fmt::format("SELECT {} FROM {} WHERE (c.name = ?1 OR ?1 = 'Todas') {}",
                                                          kSongCols, kJoin, list_order), {"Todas"}});
  // No order and no limit: each joined row is stepped, which gives the floor for any statement
  // that must visit the whole list.
  out.push_back({"list/scan_only", fmt::format("SELECT s.id, s.number, s.title FROM {}", kJoin), {}});
  // The cast applies to each row's number, so an index on number cannot narrow the search. With 12
  // bound, the pattern accepts 12, 120 and 1234 alike.
  out.push_back({"number/scan_only", "SELECT s.id FROM songs s WHERE CAST(s.number AS TEXT) LIKE ?1||'%'", {"12"}});
  for (const char* word : {"senhor", "s"}) {
    // For senhor this gives "senhor"* with the quotes, an FTS5 prefix term, and the title filter
    // becomes title: ("senhor"*).
    const std::string terms = fmt::format("\"{}\"*", word);
    const std::string title = fmt::format("title: ({})", terms);
    // The order follows ?1 to ?6 of page_variant; the marked entries become the integers 100 and
    // 0.
    const std::vector<std::string> page_params = {terms, "Todas", "#100", "#0", title, word};
    const std::string w = word;
    out.push_back({"fts_" + w + "/count_statement",
                   "SELECT COUNT(*) FROM songs_fts fts JOIN songs s ON fts.rowid = s.id JOIN collections c ON "
                   "s.collection_id = c.id WHERE songs_fts MATCH ?1 AND (c.name = ?2 OR ?2 = 'Todas')",
                   {terms, "Todas"}});
    // This probe and the next two build up the cost: matching alone, then fetching each song row,
    // then ranking with bm25 and keeping 100.
    out.push_back({"fts_" + w + "/match_only", "SELECT rowid FROM songs_fts WHERE songs_fts MATCH ?1", {terms}});
    out.push_back({"fts_" + w + "/match_join_song_rows",
                   "SELECT s.id FROM songs_fts fts JOIN songs s ON fts.rowid = s.id WHERE songs_fts MATCH ?1", {terms}});
    out.push_back({"fts_" + w + "/match_bm25_top100",
                   "SELECT rowid FROM songs_fts WHERE songs_fts MATCH ?1 ORDER BY bm25(songs_fts, 25.0, 1.0) LIMIT 100",
                   {terms}});
    out.push_back({"fts_" + w + "/page_statement",
                   page_variant(kSongCols, "pt_normalize(s.title) = pt_normalize(?6)", true), page_params});
    out.push_back({"fts_" + w + "/page_without_lyrics",
                   page_variant("s.id", "pt_normalize(s.title) = pt_normalize(?6)", true), page_params});
    // A plain comparison replaces the two function calls per matched row; ?6 is still used, so the
    // same parameters bind.
    out.push_back({"fts_" + w + "/page_without_pt_normalize", page_variant(kSongCols, "s.title = ?6", true),
                   page_params});
    out.push_back({"fts_" + w + "/page_without_bm25",
                   page_variant(kSongCols, "pt_normalize(s.title) = pt_normalize(?6)", false), page_params});
  }
  return out;
}

// A second connection to the 10,000-song file with a 64 MiB page cache and temporary tables in memory:
// the settings the program leaves at the library's defaults, to show what the default 2 MiB cache costs.
sqlite3* g_big_cache = nullptr;

// Opened once, on first use, and also stored in g_big_cache so that main can close it; that
// pointer stays null when no benchmark asked for it.
sqlite3* big_cache_connection() {
  static sqlite3* db = g_big_cache = [] {
    Library& lib = library(10000);
    sqlite3* opened = nullptr;
    const std::string path = (lib.home / "tessivo" / "zorvane.db").string();
    // Without the create flag a wrong path is an error and not a new, empty database.
    if (sqlite3_open_v2(path.c_str(), &opened, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) fail("open");
    // A negative cache_size counts KiB, so -65536 is 64 MiB; a positive value would count pages.
    if (auto set = execute_batch(opened, "PRAGMA cache_size = -65536; PRAGMA temp_store = MEMORY"); !set) {
      fail(set.error());
    }
    if (auto reg = register_pt_normalize(opened); !reg) fail(reg.error());
    if (auto reg = register_title_collation(opened); !reg) fail(reg.error());
    return opened;
  }();
  return db;
}

// Times binding and stepping; preparing happens once, before the loop.
void run_probe(benchmark::State& state, const Probe& probe, bool big_cache) {
  sqlite3* db = big_cache ? big_cache_connection() : library(10000).earlier.get();
  // Must come before the prepare, because SQLite rejects a statement that names an unknown
  // function.
  if (auto reg = register_pt_normalize(db); !reg) fail(reg.error());
  auto stmt = prepare_statement(db, probe.sql);
  if (!stmt) fail(probe.name + ": " + stmt.error());
  int64_t rows = 0;
  for (auto _ : state) {
    // A statement that has been stepped must be reset before SQLite accepts new bindings.
    sqlite3_reset(stmt->get());
    for (size_t i = 0; i < probe.texts.size(); ++i) {
      const std::string& t = probe.texts[i];
      const int index = static_cast<int>(i) + 1;
      // "#100" binds the integer 100; other entries are bound as text, numbered from 1 as SQLite
      // counts parameters.
      if (!t.empty() && t[0] == '#') {
        bind_value(stmt->get(), index, static_cast<std::int64_t>(std::stoll(t.substr(1))));
      } else {
        bind_value(stmt->get(), index, std::string_view(t));
      }
    }
    // Cleared per iteration, so the counter shows the rows of one execution and not their sum.
    rows = 0;
    for (;;) {
      auto row = step_row(db, stmt->get());
      if (!row) fail(probe.name + ": " + row.error());
      if (!*row) break;
      ++rows;
    }
  }
  state.counters["rows"] = static_cast<double>(rows);
}

// Runs the current search on the same file as search/10000, so only the connection's settings
// differ.
void run_big_cache_search(benchmark::State& state, const QueryClass& cls) {
  Library& lib = library(10000);
  sqlite3* db = big_cache_connection();
  const std::string query = cls.query(lib);
  const uint32_t offset = cls.offset(lib);
  for (auto _ : state) {
    auto page = search_songs_page(db, query, "Todas", 100, offset);
    if (!page) fail(page.error());
    benchmark::DoNotOptimize(page->songs.data());
  }
}

// Normalises all 10,000 titles per iteration. The summed sizes are handed to DoNotOptimize so the
// calls cannot be dropped as unused.
void run_pt_normalize_titles(benchmark::State& state) {
  static const auto songs = bench::generate_library(10000);
  size_t bytes = 0;
  for (auto _ : state) {
    for (const auto& song : songs) bytes += pt_normalize_text(song.title).size();
  }
  benchmark::DoNotOptimize(bytes);
}

}  // namespace

// The 95th percentile of the repetitions (nearest rank), beside Google Benchmark's median.
double p95(const std::vector<double>& v) {
  if (v.empty()) return 0.0;
  std::vector<double> sorted = v;
  std::sort(sorted.begin(), sorted.end());
  // Rounds 95 percent of the count up in whole numbers: 30 values give (2850 + 99) / 100 = 29, so
  // the 29th smallest is returned; a single value gives rank 1.
  const size_t rank = (sorted.size() * 95 + 99) / 100;
  return sorted[std::max<size_t>(rank, 1) - 1];
}

int main(int argc, char** argv) {
  // Two sizes, nine classes and three sides make 54 benchmarks, with the sides of a class
  // registered next to each other.
  for (size_t size : {10000u, 50000u}) {
    for (const auto& cls : kClasses) {
      for (auto [prefix, side] : {std::pair{"search", Side::after}, std::pair{"before", Side::before},
                                  std::pair{"page_json", Side::page_json}}) {
        // cls is captured by reference because kClasses lives for the whole program. side is
        // copied through an initialiser, as C++17 does not allow a structured binding to be
        // captured directly.
        benchmark::RegisterBenchmark(fmt::format("{}/{}/{}", prefix, size, cls.name).c_str(),
                                     [size, &cls, side = side](benchmark::State& state) {
                                       run_search(state, size, cls, side);
                                     })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)  // one search per repetition: the median and p95 are those of single searches
            ->ComputeStatistics("p95", p95);
      }
    }
  }
  benchmark::RegisterBenchmark("page_json/10000/build_only", [](benchmark::State& s) { run_page_json(s, false); })
      ->Unit(benchmark::kMillisecond)
      ->ComputeStatistics("p95", p95);
  benchmark::RegisterBenchmark("page_json/10000/build_and_dump", [](benchmark::State& s) { run_page_json(s, true); })
      ->Unit(benchmark::kMillisecond)
      ->ComputeStatistics("p95", p95);
  // Static, because the registered lambdas refer to its elements when the benchmarks run later.
  static const std::vector<Probe> all_probes = probes();
  for (const auto& probe : all_probes) {
    benchmark::RegisterBenchmark(("breakdown/10000/" + probe.name).c_str(),
                                 [&probe](benchmark::State& state) { run_probe(state, probe, false); })
        ->Unit(benchmark::kMillisecond);
  }
  for (const auto& cls : kClasses) {
    benchmark::RegisterBenchmark(fmt::format("breakdown/10000/big_cache/{}", cls.name).c_str(),
                                 [&cls](benchmark::State& state) { run_big_cache_search(state, cls); })
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("breakdown/10000/pt_normalize_of_every_title", run_pt_normalize_titles)
      ->Unit(benchmark::kMillisecond);
  // No library has been built at this point, so an unknown argument ends the run before any
  // seeding and leaves no folder to remove.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Databases are closed before their folders are removed. The error_code form of remove_all keeps
  // a failed removal from throwing.
  if (g_big_cache) sqlite3_close_v2(g_big_cache);
  for (auto& [size, lib] : libraries()) {
    lib->connection.reset();
    lib->earlier.reset();
    std::error_code ec;
    fs::remove_all(lib->home, ec);
  }
  return 0;
}
