#pragma once
// The native side's fatal failures: an uncaught exception on any thread, or an explicit fatal error,
// becomes crash_report.json before the process ends.
#include <cstdint>
#include <string>

#include "crash_report/action_log.h"
#include "support/exceptions.h"

namespace tessivo {

struct PanicInfo {
  std::string message;
  std::string file;
  uint32_t line = 0;
  uint32_t column = 0;
};

// Writes the report (only when the data folder exists), then prints "[crash_report] Panic capturado: {}".
// Never fails and never waits for the action log's lock.
void crash_panic_hook(ActionLogState* log, const PanicInfo& info) noexcept;

// Puts the crash hook in front of the current terminate handler, which is kept and still called (so the
// usual "terminate called after throwing ..." line follows), and reports crashes by signal as well
// (signal_report.h). Once per process, before any other thread.
void install_panic_hook(ActionLogHandle log);

}  // namespace tessivo
