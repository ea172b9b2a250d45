/*
 * Reads one line of JSON from a descriptor within a time budget and turns it into `args` and
 * `cwd`; anything short of a whole, valid line gives a default SecondStart.
 */
#include "lib/second_start.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "support/json.h"

namespace tessivo {

SecondStart read_second_start(int fd, std::chrono::milliseconds budget) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + budget;
  std::string text;
  char buf[4096];
  bool line = false;
  while (!line && text.size() <= (1u << 20)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // A used-up budget must end here: poll takes a negative time-out as no limit and would wait
    // forever.
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
    line = text.find('\n') != std::string::npos;
  }
  SecondStart out;
  if (!line) return out;
  try {
    const Json message = Json::parse(text.substr(0, text.find('\n')));
    for (const auto& a : message.at("args")) out.args.push_back(a.get<std::string>());
    out.cwd = message.value("cwd", std::string());
    out.complete = true;
  } catch (const std::exception&) {
    // Some arguments may already be in `out` when a later one turns out not to be a string.
    out = SecondStart{};
  }
  return out;
}

}  // namespace tessivo
