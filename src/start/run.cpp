#include "start/run.h"

#include <pthread.h>

#include <optional>

#include <fmt/format.h>

#include "config/app_config.h"
#include "crash_report/action_log.h"
#include "crash_report/panic_hook.h"
#include "support/exceptions.h"
#include "support/thread_start.h"
#include "lib/projection/states.h"
#include "lib/dispatcher.h"
#include "start/gdk_backend.h"
#include "start/setup_app.h"
#include "start/start_env.h"
#include "shell/builder.h"
#include "support/log.h"
#include "support/trace.h"
#include "telemetry/held_events.h"
#include "updater/exe_paths.h"

namespace tessivo {

namespace {

[[noreturn]] void start_up_fatal(const std::string& message) {
  log_err(message);
  std::fflush(nullptr);
  std::_Exit(101);
}

// The built-in configuration is built on a thread of its own with an 8 MiB stack.
AppConfig build_config_on_big_stack() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  std::optional<AppConfig> out;
  pthread_t thread;
  auto body = [](void* p) -> void* {
    install_thread_signal_stack();
    try {
      *static_cast<std::optional<AppConfig>*>(p) = build_app_config();
    } catch (...) {
      // No context: the line below, and exit code 101.
      log_err(fmt::format("[setup] {}", exception_message(std::current_exception())));
    }
    return nullptr;
  };
  if (pthread_create(&thread, &attr, body, &out) != 0) start_up_fatal("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  if (!out) {
    log_err("the generated context failed during creation");
    std::_Exit(101);
  }
  return std::move(*out);
}

}  // namespace

void focus_main_window(shell::App& app, const std::vector<std::string>&, const std::string&) {
  auto main = app.get_window("main");
  if (!main) {
    log_err("single-instance: janela principal não encontrada");
    return;
  }
  (void)main->unminimize();
  (void)main->show();
  (void)main->set_focus();
}

void run() {
  if (trace_on()) trace_line("run");
  // Before anything can rename it: on this platform the process's own path follows a rename.
  updater::remember_exe_path();
  // The action log, shared by the crash hook and the command `log_action`.
  auto action_log = std::make_shared<ActionLogState>();
  // From here on every fatal error on any thread becomes crash_report.json before the process ends.
  install_panic_hook(action_log);
  // The toolkit and the web engine read these once: set before GTK starts.
  choose_gdk_backend();
  prepare_start_environment();
  shell::Builder builder;
  builder.single_instance(focus_main_window)
      .setup(setup_app)
      .manage(std::make_shared<projection::ProjectionStates>())
      .manage(action_log)
      .invoke_handler([](shell::App& app, ManagedStates& states, CommandRequest request, Responder respond) {
        const DispatchContext ctx{app, states, command_lanes()};
        return dispatch_command(ctx, command_table(), std::move(request), std::move(respond));
      })
      .on_fatal([](const std::string& message) { fatal_error(message); })
      .before_exit([] { (void)write_held_events(held_events()); });
  auto config = build_config_on_big_stack();
  if (trace_on()) trace_line("config-built");
  builder.run(std::move(config));
}

}  // namespace tessivo
