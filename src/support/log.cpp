/*
 * Copies the text with its newline into one buffer, then writes and flushes it under a single
 * mutex shared by both streams, so lines from different threads do not mix.
 */
#include "support/log.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace tessivo {

namespace {
std::mutex& log_mutex() {
  static std::mutex m;
  return m;
}
void write_line(std::FILE* stream, std::string_view line) {
  std::string whole(line);
  whole += '\n';
  std::lock_guard lock(log_mutex());
  std::fwrite(whole.data(), 1, whole.size(), stream);
  std::fflush(stream);
}
}  // namespace

void log_out(std::string_view line) { write_line(stdout, line); }
void log_err(std::string_view line) { write_line(stderr, line); }

}  // namespace tessivo
