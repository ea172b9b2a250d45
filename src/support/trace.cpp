/*
 * Looks the environment variable up once, on the first call of trace_on; trace_line does not check
 * it, so that is left to the caller.
 */
#include "support/trace.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>

namespace tessivo {

bool trace_on() {
  static const bool on = std::getenv("TESSIVO_TRACE_DRAW") != nullptr;
  return on;
}

void trace_line(std::string_view what) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  fmt::print(stderr, "[trace] {} {:.3f}\n", what, std::chrono::duration<double, std::milli>(now).count());
}

}  // namespace tessivo
