#pragma once
// The native side's fatal failures: an uncaught exception on any thread, or an explicit fatal error,
// becomes crash_report.json before the process ends.
#include <cstdint>
#include <exception>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>

#include "crash_report/action_log.h"

namespace tessivo {

struct PanicInfo {
  std::string message;
  std::string file;
  uint32_t line = 0;
  uint32_t column = 0;
};

// Thrown (into a noexcept frame) by fatal_error, so the location travels with it to the terminate handler.
class FatalError : public std::runtime_error {
 public:
  FatalError(const std::string& message, std::source_location where)
      : std::runtime_error(message), where_(where) {}
  const std::source_location& where() const { return where_; }

 private:
  std::source_location where_;
};

// Writes the report (only when the data folder exists), then prints "[crash_report] Panic capturado: {}".
// Never fails and never waits for the action log's lock.
void crash_panic_hook(ActionLogState* log, const PanicInfo& info) noexcept;

// Puts the crash hook in front of the current terminate handler, which is kept and still called (so the
// usual "terminate called after throwing ..." line follows), and reports crashes by signal as well
// (signal_report.h). Once per process, before any other thread.
void install_panic_hook(ActionLogHandle log);

// Ends the process through the crash hook, with the caller's source location in the report.
[[noreturn]] void fatal_error(const std::string& message,
                              std::source_location where = std::source_location::current());

// The exception's text: what() or a thrown string; "Unknown panic" for anything else.
std::string exception_message(std::exception_ptr error);

// For the command dispatcher and background tasks, inside a catch block: records the escaped exception
// as a crash report (with the action log given to install_panic_hook; location "<command>:0:0") and
// answers the command's error text. The process and the database stay usable: the exception has already
// released every lock on its way out.
std::string record_command_exception(std::string_view command) noexcept;

}  // namespace tessivo
