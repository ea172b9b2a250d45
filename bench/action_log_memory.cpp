// The main process's memory while a page floods the action log: `log_action` requests as the bridge hands
// them over (the message's text, read and dispatched to the log lane), each with details of 8 MB. Prints
// (never asserts) the peak resident size (VmHWM), the resident size before and after, and each call's time.
// Run: ./build/bench_action_log_memory [calls] [megabytes]
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "crash_report/action_log.h"
#include "lib/dispatcher.h"
#include "tests/unit/projection/fake_shell.h"

using namespace tessivo;
using Clock = std::chrono::steady_clock;

namespace {

double status_mib(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(std::string(key).size())) / 1024;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 200;
  const size_t megabytes = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 8;
  testing::FakeShell app;
  ManagedStates states;
  states.manage(std::make_shared<ActionLogState>());
  ThreadsOnDemand tasks;
  CommandLanes lanes(tasks);
  const DispatchContext ctx{app, states, lanes};
  const std::string secret = "bench";
  const std::string message = Json{{"cmd", "log_action"},
                                   {"key", secret},
                                   {"args", {{"action", "song_projected"}, {"details", std::string(megabytes << 20, 'd')}}}}
                                  .dump();
  const double rss_before = status_mib("VmRSS:");
  std::vector<double> ms;
  for (int i = 0; i < calls; ++i) {
    const auto start = Clock::now();
    Result<CommandRequest> request = read_bridge_message(message, secret);
    if (!request) {
      fmt::print(stderr, "action_log_memory: {}\n", request.error());
      return 1;
    }
    std::promise<void> done;
    dispatch_command(ctx, command_table(), std::move(*request), [&done](Result<Json>) { done.set_value(); });
    done.get_future().wait();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  fmt::print("{} log_action of {} MB: peak {:.0f} MiB, resident {:.0f} MiB before, {:.0f} MiB after; "
             "per call median {:.1f} ms, p95 {:.1f} ms\n",
             calls, megabytes, status_mib("VmHWM:"), rss_before, status_mib("VmRSS:"), ms[ms.size() / 2],
             ms[ms.size() * 95 / 100]);
  return 0;
}
