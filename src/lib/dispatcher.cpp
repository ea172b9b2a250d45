#include "lib/dispatcher.h"

#include <exception>
#include <memory>

#include "crash_report/panic_hook.h"

namespace tessivo {

namespace {
Result<Json> run_entry(const CommandEntry& entry, const CommandArgs& args) {
  try {
    return entry.run(args);
  } catch (...) {
    // A body that throws must not take the windows down with it, nor leave the page waiting: the failure is
    // recorded as a crash report and answered as the command's error.
    return err(record_command_exception(entry.name));
  }
}
}  // namespace

bool dispatch_command(const DispatchContext& ctx, std::span<const CommandEntry> table, CommandRequest request,
                      Responder respond) {
  const CommandEntry* entry = nullptr;
  for (const auto& e : table)
    if (e.name == request.command) {
      entry = &e;
      break;
    }
  if (!entry) return false;
  if (entry->mode == CommandMode::sync) {
    CommandArgs args(request, ctx.app, ctx.states);
    respond(run_entry(*entry, args));
    return true;
  }
  auto owned = std::make_shared<CommandRequest>(std::move(request));
  shell::App* app = &ctx.app;
  ManagedStates* states = &ctx.states;
  ctx.async_pool.post([entry, owned, app, states, respond = std::move(respond)] {
    CommandArgs args(*owned, *app, *states);
    respond(run_entry(*entry, args));
  });
  return true;
}

}  // namespace tessivo
