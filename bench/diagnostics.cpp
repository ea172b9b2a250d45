// Costs on the operator's path: recording an action, queuing a usage event, writing a crash report
// (what a failing start or a crash spends before the process goes on or ends).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

#include "crash_report/crash_file.h"
#include "crash_report/panic_hook.h"
#include "crash_report/signal_report.h"
#include "db/connection.h"
#include "db/migrations.h"
#include "telemetry/telemetry.h"

namespace {

using namespace tessivo;

// The folder is made on the first call and shared by every later one. The call also points
// XDG_DATA_HOME at it, so a benchmark calls this before the code it times, even where it drops the
// returned path.
std::filesystem::path data_home() {
  static const std::filesystem::path root = [] {
    char pattern[] = "/tmp/tessivo-bench-diag-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array.
    std::filesystem::path made = mkdtemp(pattern);
    setenv("XDG_DATA_HOME", made.c_str(), 1);
    std::filesystem::create_directories(made / "tessivo");
    return made;
  }();
  return root;
}

void full_log(ActionLogState& log) {
  for (int i = 0; i < 50; ++i) (void)log_action(log, "tab_changed", std::string(R"({"tab":"songs"})"));
}

void BM_LogActionFullQueue(benchmark::State& state) {
  ActionLogState log;
  full_log(log);
  for (auto _ : state) benchmark::DoNotOptimize(log_action(log, "song_projected", std::string(R"({"title":"x"})")));
}
BENCHMARK(BM_LogActionFullQueue);

// As in the program: the log is also kept as report text for a crash by signal.
void BM_LogActionFullQueueKeptForSignals(benchmark::State& state) {
  // Static because the installed handlers are given its address, which must stay valid after this
  // function returns.
  static ActionLogState log;
  // The library may call a benchmark function several times while it settles the iteration count;
  // the static initialiser installs the handlers on the first call only.
  static const bool installed = [] {
    install_crash_signal_handlers(data_home() / "tessivo", &log);
    return true;
  }();
  (void)installed;
  full_log(log);
  for (auto _ : state) benchmark::DoNotOptimize(log_action(log, "song_projected", std::string(R"({"title":"x"})")));
}
BENCHMARK(BM_LogActionFullQueueKeptForSignals);

void BM_ReportBootError(benchmark::State& state) {
  data_home();
  ActionLogState log;
  full_log(log);
  for (auto _ : state) benchmark::DoNotOptimize(report_boot_error(log, "bootstrap", "falhou", std::string("stack")));
}
BENCHMARK(BM_ReportBootError)->Unit(benchmark::kMicrosecond);

void BM_CrashHook(benchmark::State& state) {
  data_home();
  ActionLogState log;
  full_log(log);
  for (auto _ : state) crash_panic_hook(&log, PanicInfo{"falhou", "a.cpp", 1, 2});
}
BENCHMARK(BM_CrashHook)->Unit(benchmark::kMicrosecond);

void BM_TrackEvent(benchmark::State& state) {
  data_home();
  DbState db;
  auto conn = open_database();
  if (!conn || !run_migrations(conn->get())) abort();
  // Moved in only once the migrations have succeeded; from here db owns the connection and closes
  // over the whole timed loop.
  db.connection = std::move(*conn);
  for (auto _ : state) benchmark::DoNotOptimize(track_event(db, "tab_changed", std::string(R"({"tab":"bible"})")));
}
BENCHMARK(BM_TrackEvent)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::error_code ec;
  // If a filter ran no benchmark that needs the folder, this call makes it and then removes it.
  // With the error_code overload, a failed removal does not throw.
  std::filesystem::remove_all(data_home(), ec);
  return 0;
}
