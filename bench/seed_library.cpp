// Writes a generated song library into the data folder of XDG_DATA_HOME (the database the program opens at
// start), for the live-path benchmark: bench_seed_library COUNT [new]; "new" stamps every song as just added,
// as a first catalogue sync leaves them.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "support/data_dir.h"
#include "library_seed.h"

using namespace tessivo;

namespace {
[[noreturn]] void fail(const std::string& what) {
  fmt::print(stderr, "seed_library: {}\n", what);
  std::exit(1);
}
}  // namespace

int main(int argc, char** argv) {
  const size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10000;
  auto dir = app_data_dir();
  if (!dir) fail(dir.error());
  std::filesystem::create_directories(*dir);
  auto conn = bench::open_migrated_database();
  if (!conn) fail(conn.error());
  if (auto seeded = bench::insert_library(conn->get(), bench::generate_library(count)); !seeded) fail(seeded.error());
  if (argc > 2 && std::string(argv[2]) == "new")
    if (auto stamped = execute_batch(conn->get(), "UPDATE songs SET added_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now')");
        !stamped)
      fail(stamped.error());
  fmt::print("seed_library: {} songs in {}\n", count, (*dir / "zorvane.db").string());
  return 0;
}
