// Merge cost of a large catalogue: a first sync into an empty library and an unchanged rerun; and the cost
// of reading a long JSON array, which must grow with its length, not with its square.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

#include "db/connection.h"
#include "db/migrations.h"
#include "support/json.h"
#include "sync/catalogue_sync.h"

namespace {

using namespace tessivo;

std::vector<api::ApiZorvane> make_catalogue(int count) {
  std::vector<api::ApiZorvane> records;
  for (int i = 0; i < count; ++i) {
    api::ApiZorvane r;
    r.id = "id-" + std::to_string(i);
    r.number = i + 1;
    r.title = "Louvor número " + std::to_string(i);
    for (int line = 0; line < 20; ++line) r.lyrics += "Santo santo santo é o Senhor Deus " + std::to_string(line) + "\n";
    r.collection_name = i % 3 == 0 ? "Coletânea KTZ" : i % 3 == 1 ? "Crianças, Intermediários e Adolescentes" : "";
    r.theme_name = "Adoração";
    r.subtitle = std::vector<std::string>{"a", "b"};
    records.push_back(std::move(r));
  }
  return records;
}

std::vector<std::filesystem::path> roots;  // removed when the run ends

Connection fresh_database() {
  char pattern[] = "/tmp/tessivo-bench-XXXXXX";
  std::filesystem::path root = mkdtemp(pattern);
  roots.push_back(root);
  setenv("XDG_DATA_HOME", root.c_str(), 1);
  std::filesystem::create_directories(root / "tessivo");
  auto conn = open_database();
  if (!conn || !run_migrations(conn->get())) abort();
  return std::move(*conn);
}

void BM_FirstSync(benchmark::State& state) {
  const auto catalogue = make_catalogue(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    Connection db = fresh_database();
    state.ResumeTiming();
    auto result = sync::apply_remote_songs(db.get(), catalogue);
    if (!result || result->added != catalogue.size()) state.SkipWithError("sync failed");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_UnchangedRerun(benchmark::State& state) {
  const auto catalogue = make_catalogue(static_cast<int>(state.range(0)));
  Connection db = fresh_database();
  if (!sync::apply_remote_songs(db.get(), catalogue)) abort();
  for (auto _ : state) {
    auto result = sync::apply_remote_songs(db.get(), catalogue);
    if (!result || result->updated != catalogue.size()) state.SkipWithError("sync failed");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// An array of n empty objects, read and freed; "per_element" is the time of one element. The library's own
// parse of the same text, without the reader's checks, is the floor the reader is measured against. These are
// repeated reads on a warm heap; the first read of a fresh process is bench/json_read.mjs's.
std::string array_of_empty_objects(size_t count) {
  std::string text = "[";
  for (size_t i = 0; i < count; ++i) text += i ? ",{}" : "{}";
  text += "]";
  return text;
}

void count_per_element(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["per_element"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                     benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ReadArray(benchmark::State& state) {
  const auto count = static_cast<size_t>(state.range(0));
  const std::string text = array_of_empty_objects(count);
  for (auto _ : state) {
    auto read = parse_json_strict(text);
    if (!read || read->size() != count) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(read);
  }
  count_per_element(state);
}

void BM_ReadArrayLibraryFloor(benchmark::State& state) {
  const auto count = static_cast<size_t>(state.range(0));
  const std::string text = array_of_empty_objects(count);
  for (auto _ : state) {
    Json read = Json::parse(text);
    if (read.size() != count) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(read);
  }
  count_per_element(state);
}

BENCHMARK(BM_FirstSync)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UnchangedRerun)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(3);
// Reader and floor take turns size by size: what the allocator keeps or gives back after one read changes the
// cost of the next, so each pair runs on the same history.
BENCHMARK(BM_ReadArray)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadArrayLibraryFloor)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadArray)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadArrayLibraryFloor)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadArray)->Arg(3000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadArrayLibraryFloor)->Arg(3000000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const auto& root : roots) std::filesystem::remove_all(root);
}
