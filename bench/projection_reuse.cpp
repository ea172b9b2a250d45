// The clock projects a slide about once a second: the reuse path with a visible, ready window must stay a
// copy, two state reads, one visibility query and one emit. Log lines go to /dev/null, figures to stderr.
#include <cstdio>
#include <iostream>

#include <benchmark/benchmark.h>

#include "lib/projection/handshake.h"
#include "lib/projection/project.h"
#include "tests/unit/lib/windowless_app.h"

using namespace tessivo;
using namespace tessivo::projection;

namespace {

class CountingApp : public tessivo::testing::WindowlessApp {
 public:
  std::shared_ptr<shell::Window> window = std::make_shared<tessivo::testing::ShownWindow>("projection");
  uint64_t emitted = 0;
  size_t bytes = 0;
  std::shared_ptr<shell::Window> get_window(const std::string&) override { return window; }
  void emit(const std::string&, const Json& payload) override {
    ++emitted;
    bytes += to_json_text(payload).size();  // the shell writes the payload out once per emit
  }
};

void BM_ClockSlideOnVisibleWindow(benchmark::State& state) {
  auto app = std::make_shared<CountingApp>();
  Projection p = make_projection(app);
  p.states->ready.is_ready = true;
  p.states->current_monitor.name = "HDMI-1";
  SlidePayload clock;
  clock.content = "10:42:07";
  clock.item_type = "clock";
  clock.clock_bg_color = "#000000";
  clock.clock_position = "center";
  clock.lyrics_font = "Inter";
  clock.lyrics_size = 160;
  const PersistMonitor persist = [](const std::string&) {};
  for (auto _ : state) project_slide_with(p, "HDMI-1", clock, persist);
  state.counters["emits"] = static_cast<double>(app->emitted);
}
BENCHMARK(BM_ClockSlideOnVisibleWindow);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::freopen("/dev/null", "w", stdout);
  benchmark::ConsoleReporter reporter;
  reporter.SetOutputStream(&std::cerr);
  reporter.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
