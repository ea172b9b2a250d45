// What the start-up quick check costs the queries that run beside it, without the shell: on a generated
// library, the console's first queries (collections and settings, the first list page, a search for a
// common word) timed alone and with the check running on its own thread, rounds taking turns; the check
// timed alone and beside them. Prints medians and p95; asserts nothing.
//   ./build/bench_quick_check_beside [songs=50000] [rounds=15]
// Run it under `taskset -c 0,1` for a two-core machine.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "db/collections.h"
#include "db/connection.h"
#include "support/data_dir.h"
#include "db/search.h"
#include "db/settings.h"
#include "library_seed.h"

using namespace tessivo;
using Clock = std::chrono::steady_clock;

namespace {

[[noreturn]] void fail(const std::string& what) {
  fmt::print(stderr, "quick_check_beside: {}\n", what);
  std::exit(1);
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The statements the console's boot asks for, on the program's own connection.
void startup_queries(sqlite3* db) {
  if (!list_collections_with_counts(db)) fail("collections");
  if (!get_all_settings(db)) fail("settings");
  if (!search_songs_page(db, "", "Todas", 100, 0)) fail("list");
  if (!search_songs_page(db, "senhor", "Todas", 100, 0)) fail("search");
}

std::string stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<size_t>(q * v.size() + 0.999) - 1)]; };
  return fmt::format("median {:.1f} ms, p95 {:.1f} ms (n={})", at(0.5), at(0.95), v.size());
}

}  // namespace

int main(int argc, char** argv) {
  const size_t songs = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 15;
  auto home = bench::private_data_home("quick-check-beside");
  if (!home) fail(home.error());
  {
    auto conn = bench::open_migrated_database();
    if (!conn) fail(conn.error());
    if (auto seeded = bench::insert_library(conn->get(), bench::generate_library(songs)); !seeded)
      fail(seeded.error());
  }
  auto path = database_path();
  if (!path) fail(path.error());
  fmt::print("{} songs, {:.0f} MiB, {} hardware threads\n", songs,
             std::filesystem::file_size(*path) / 1048576.0, std::thread::hardware_concurrency());

  std::vector<double> alone, beside, check_alone, check_beside;
  for (int round = -1; round < rounds; ++round) {  // round -1 warms the file's pages
    {
      auto conn = open_database();
      if (!conn) fail(conn.error());
      const auto start = Clock::now();
      startup_queries(conn->get());
      if (round >= 0) alone.push_back(ms_since(start));
    }
    {
      const auto start = Clock::now();
      if (!start_quick_check(*path).get()) fail("check found damage");
      if (round >= 0) check_alone.push_back(ms_since(start));
    }
    {
      auto conn = open_database();
      if (!conn) fail(conn.error());
      const auto check_start = Clock::now();
      auto verdict = start_quick_check(*path);
      const auto start = Clock::now();
      startup_queries(conn->get());
      const double queries = ms_since(start);
      if (!verdict.get()) fail("check found damage");
      if (round >= 0) {
        beside.push_back(queries);
        check_beside.push_back(ms_since(check_start));
      }
    }
  }
  fmt::print("start-up queries alone:        {}\n", stats(alone));
  fmt::print("start-up queries beside check: {}\n", stats(beside));
  fmt::print("check alone:                   {}\n", stats(check_alone));
  fmt::print("check beside the queries:      {}\n", stats(check_beside));
  std::filesystem::remove_all(*home);
  return 0;
}
