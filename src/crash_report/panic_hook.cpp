/*
 * Turns an uncaught exception into a saved crash report before the process ends.
 * install_panic_hook keeps the log handle and the earlier terminate handler in one function-local
 * static, and terminate_with_report reads both when the runtime calls it. That handler fills a
 * PanicInfo from the current exception, has crash_panic_hook save and log it, then hands control
 * to the earlier handler.
 */
#include "crash_report/panic_hook.h"

#include <cstdlib>

#include <fmt/format.h>

#include "crash_report/crash_file.h"
#include "crash_report/signal_report.h"
#include "support/data_dir.h"
#include "support/log.h"

namespace tessivo {

namespace {

struct InstalledHook {
  ActionLogHandle log;
  std::terminate_handler previous = nullptr;
};

InstalledHook& installed() {
  static InstalledHook hook;
  return hook;
}

thread_local bool in_terminate = false;

void terminate_with_report() {
  const std::terminate_handler previous = installed().previous;
  if (!in_terminate) {  // a failure inside the hook itself goes straight on to the previous handler
    in_terminate = true;
    note_fatal_report_written();  // the abort below must not replace this report with a bare SIGABRT one
    PanicInfo info;
    const std::exception_ptr error = std::current_exception();
    info.message = exception_message(error);
    info.file = "<unknown>";
    try {
      // Rethrowing is how the exception's type is recovered. Only FatalError carries a source
      // position, so any other type is reported at <unknown>:0:0.
      if (error) std::rethrow_exception(error);
    } catch (const FatalError& fatal) {
      info.file = fatal.where().file_name();
      info.line = fatal.where().line();
      info.column = fatal.where().column();
    } catch (...) {
    }
    crash_panic_hook(installed().log.get(), info);
  }
  if (previous) previous();
  std::abort();
}

}  // namespace

void crash_panic_hook(ActionLogState* log, const PanicInfo& info) noexcept {
  // Declared outside the try so the log line below still has the text when building or writing the
  // report throws.
  std::string details;
  try {
    details = fmt::format("{} at {}:{}:{}", info.message, info.file, info.line, info.column);
    const CrashData report = new_crash_data(info.message, details, snapshot_action_log(log), kNativePanicPhase);
    if (auto folder = app_data_dir()) (void)write_crash_report_file(*folder, crash_report_text(report));
  } catch (...) {
    // the crash path never fails a second time
  }
  try {
    log_err(fmt::format("[crash_report] Panic capturado: {}", details));
  } catch (...) {
  }
}

void install_panic_hook(ActionLogHandle log) {
  installed().log = std::move(log);
  installed().previous = std::set_terminate(terminate_with_report);
  if (auto folder = app_data_dir()) install_crash_signal_handlers(*folder, installed().log.get());
}

}  // namespace tessivo
