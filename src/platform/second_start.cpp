/*
 * Gathers bytes until a newline, the deadline, the size cap, end of stream or an error, then
 * parses only the first line. Any failure yields empty fields with `complete` false.
 */
#include "platform/second_start.h"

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
  // Checked before each read, so the text can pass 1 MiB by up to 4095 bytes.
  while (!line && text.size() <= (1u << 20)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Under 1 ms left truncates to 0 and stops here; a negative timeout would make poll wait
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
  // The same reader as the pages' messages: bounded depth, never an exception.
  auto message = parse_json_strict(std::string_view(text).substr(0, text.find('\n')));
  if (!message || !message->is_object()) return out;
  const auto args = message->find("args");
  if (args == message->end() || !args->is_array()) return out;
  for (const Json& a : *args) {
    // A fresh result drops arguments already copied: ["a", 1] gives none, not "a".
    if (!a.is_string()) return SecondStart{};
    out.args.push_back(a.get<std::string>());
  }
  // Optional: without it `cwd` stays empty and the hand-over still counts as complete.
  if (const auto cwd = message->find("cwd"); cwd != message->end()) {
    if (!cwd->is_string()) return SecondStart{};
    out.cwd = cwd->get<std::string>();
  }
  out.complete = true;
  return out;
}

}  // namespace tessivo
