// What a slide and a cached-recording lookup wait for, in one run, side by side:
//   "one thread": every synchronous command on one command thread, `track_event` storing its row before it
//                 answers, asynchronous commands on a fixed pool of max(4, cores) threads (the old dispatcher);
//   "lanes":      the program's dispatcher.
// Scenario 1: `project_slide` (a reused, visible window) round trips while a stream of `search_songs`
// ("senhor", 10,000 songs, each followed by a `track_event` as the console sends it) runs without pause.
// Scenario 2: `get_cached_audio_path` and `project_slide` round trips while 16 recording downloads stall
// on a loopback server that accepts and never answers.
// Run: ./build/bench_command_lanes [samples] >/dev/null   (medians and p95 in ms on standard error; the
// commands' own log lines go to standard output)
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "crash_report/action_log.h"
#include "db/connection.h"
#include "db/migrations.h"
#include "db/statement.h"
#include "lib/dispatcher.h"
#include "lib/projection/states.h"
#include "library_seed.h"
#include "telemetry/telemetry.h"
#include "tests/unit/projection/fake_shell.h"

namespace fs = std::filesystem;
using namespace tessivo;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

[[noreturn]] void fail(const std::string& what) {
  fmt::print(stderr, "command_lanes: {}\n", what);
  std::exit(1);
}

std::shared_ptr<DbState> build_library(size_t size) {
  if (auto home = bench::private_data_home("tessivo-lanes"); !home) fail(home.error());
  auto conn = bench::open_migrated_database();
  if (!conn) fail(conn.error());
  if (auto seeded = bench::insert_library(conn->get(), bench::generate_library(size)); !seeded) fail(seeded.error());
  auto state = std::make_shared<DbState>();
  state->connection = std::move(*conn);
  return state;
}

// Accepts connections and never answers them, until the process ends.
int stalled_server() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) fail("listen");
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  std::thread([fd] {
    std::vector<int> held;
    for (;;) {
      int c = ::accept(fd, nullptr, nullptr);
      if (c >= 0) held.push_back(c);
    }
  }).detach();
  return ntohs(addr.sin_port);
}

// The old dispatcher, built from the program's table: one lane for every synchronous command, the row of
// `track_event` stored before it answers, and asynchronous commands queued for a fixed pool.
std::vector<CommandEntry> one_thread_table(TaskPool& fixed_pool) {
  std::vector<CommandEntry> table(command_table().begin(), command_table().end());
  for (auto& e : table) {
    if (e.name == "track_event") {
      e.run = [](const CommandArgs& a) -> Result<Json> {
        auto db = a.state<DbState>("dbState");
        auto type = a.text("eventType");
        auto payload = a.opt_text("payload");
        if (!db || !type || !payload) return err("bad args");
        if (auto stored = track_event(**db, *type, *payload); !stored) return err(stored.error());
        return Json(nullptr);
      };
    }
    if (e.lane == Lane::task) {
      auto run = e.run;
      e.run = [run, &fixed_pool](const CommandArgs& a) -> Result<Json> {
        auto done = std::make_shared<std::promise<Result<Json>>>();
        fixed_pool.post([&, done] { done->set_value(run(a)); });
        return done->get_future().get();
      };
    } else {
      e.lane = Lane::database;
    }
  }
  return table;
}

struct Setup {
  const char* name;
  std::span<const CommandEntry> table;
  CommandLanes& lanes;
};

double call_ms(const DispatchContext& ctx, std::span<const CommandEntry> table, const std::string& command, Json args,
               std::chrono::milliseconds cap = 30s) {
  CommandRequest request;
  request.command = command;
  request.args = std::move(args);
  auto done = std::make_shared<std::promise<void>>();
  const auto start = Clock::now();
  dispatch_command(ctx, table, std::move(request), [done](Result<Json>) { done->set_value(); });
  if (done->get_future().wait_for(cap) != std::future_status::ready) return -1;
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void print(const char* setup, const char* what, std::vector<double> ms) {
  const size_t late = static_cast<size_t>(std::count(ms.begin(), ms.end(), -1.0));
  std::erase(ms, -1.0);
  if (ms.empty()) {
    fmt::print(stderr, "{:<11} {:<44} none answered within the cap ({} tries)\n", setup, what, late);
    return;
  }
  std::sort(ms.begin(), ms.end());
  const double median = ms[ms.size() / 2];
  const double p95 = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
  fmt::print(stderr, "{:<11} {:<44} median {:8.2f}  p95 {:8.2f}  (n={}{})\n", setup, what, median, p95, ms.size(),
             late ? fmt::format(", {} not answered within the cap", late) : "");
}

Json slide(int i) {
  return {{"monitor", "DUMMY1"}, {"title", "Louvor"}, {"content", fmt::format("Estrofe {}", i)}, {"itemType", "song"}};
}

}  // namespace

int main(int argc, char** argv) {
  const int samples = argc > 1 ? std::atoi(argv[1]) : 200;
  auto db = build_library(10000);
  testing::FakeShell app;
  app.add_window("projection")->visible = true;
  auto projection_states = std::make_shared<projection::ProjectionStates>();
  projection_states->ready.is_ready = true;
  ManagedStates states;
  states.manage(db);
  states.manage(projection_states);
  states.manage(std::make_shared<ActionLogState>());

  TaskPool fixed_pool(std::max(4u, std::thread::hardware_concurrency()));
  ThreadsOnDemand old_tasks;
  CommandLanes old_lanes(old_tasks);
  const auto old_table = one_thread_table(fixed_pool);
  const Setup setups[] = {{"one thread", old_table, old_lanes}, {"lanes", command_table(), command_lanes()}};

  for (const auto& s : setups) {
    const DispatchContext ctx{app, states, s.lanes};
    (void)call_ms(ctx, s.table, "project_slide", slide(0));  // records the monitor: later slides reuse the window
    std::vector<double> quiet, searching, search_ms;
    for (int i = 0; i < samples / 4; ++i) {
      quiet.push_back(call_ms(ctx, s.table, "project_slide", slide(i)));
      std::this_thread::sleep_for(5ms);
    }
    std::atomic<bool> stop = false;
    std::thread typist([&] {
      while (!stop) {
        search_ms.push_back(call_ms(ctx, s.table, "search_songs", {{"query", "senhor"}, {"category", "Todas"}}));
        CommandRequest event;
        event.command = "track_event";
        event.args = {{"eventType", "search_performed"}, {"payload", "{\"query\":\"senhor\"}"}};
        dispatch_command(ctx, s.table, std::move(event), [](Result<Json>) {});
      }
    });
    std::this_thread::sleep_for(200ms);
    for (int i = 0; i < samples; ++i) {
      searching.push_back(call_ms(ctx, s.table, "project_slide", slide(i)));
      std::this_thread::sleep_for(10ms);
    }
    stop = true;
    typist.join();
    print(s.name, "project_slide, quiet", quiet);
    print(s.name, "project_slide, while searching", searching);
    print(s.name, "search_songs \"senhor\", while searching", search_ms);
  }

  const int port = stalled_server();
  for (const auto& s : setups) {
    const DispatchContext ctx{app, states, s.lanes};
    for (int i = 0; i < 16; ++i) {
      CommandRequest download;
      download.command = "download_audio";
      download.args = {{"audioUrl", fmt::format("http://127.0.0.1:{}/{}/{}.mp3", port, s.name[0], i)}};
      dispatch_command(ctx, s.table, std::move(download), [](Result<Json>) {});
    }
    std::this_thread::sleep_for(300ms);
    std::vector<double> cached, slides;
    const int tries = s.table.data() == old_table.data() ? 5 : samples;
    for (int i = 0; i < tries; ++i) {
      cached.push_back(call_ms(ctx, s.table, "get_cached_audio_path",
                               {{"audioUrl", fmt::format("http://127.0.0.1:{}/x/{}.mp3", port, i)}}, 3s));
      slides.push_back(call_ms(ctx, s.table, "project_slide", slide(i), 3s));
      std::this_thread::sleep_for(10ms);
    }
    print(s.name, "get_cached_audio_path, 16 downloads stalled", cached);
    print(s.name, "project_slide, 16 downloads stalled", slides);
  }
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);  // the stalled downloads never end
}
