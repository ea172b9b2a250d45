/*
 * Runs a body on a new thread, with the lambda owning its copies of the area and the body.
 */
#include "crash_report/thread_start.h"

#include <fmt/format.h>

#include "crash_report/panic_hook.h"
#include "crash_report/signal_report.h"
#include "support/log.h"

namespace tessivo {

std::thread start_thread(std::string area, std::function<void()> body) {
  return std::thread([area = std::move(area), body = std::move(body)] {
    install_thread_signal_stack();
    try {
      body();
    } catch (...) {
      // Formatting the message can throw too, and an exception leaving a thread's function would
      // call std::terminate.
      try {
        log_err(fmt::format("[{}] Exceção não tratada numa thread: {}", area,
                            exception_message(std::current_exception())));
      } catch (...) {
      }
    }
  });
}

}  // namespace tessivo
