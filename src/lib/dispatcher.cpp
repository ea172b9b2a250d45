#include "lib/dispatcher.h"

#include <atomic>
#include <exception>
#include <memory>

#include <fmt/format.h>

#include "db/connection.h"
#include "lib/capability.h"
#include "support/trace.h"
#include "telemetry/held_events.h"

namespace tessivo {

namespace {

// Held usage events wait for half a second without database work, and never more than five seconds.
constexpr std::chrono::milliseconds kEventsQuiet{500};
constexpr std::chrono::milliseconds kEventsDeadline{5000};

Result<Json> run_entry(const CommandEntry& entry, const CommandArgs& args, const ManagedStates& states) {
  try {
    return entry.run(args);
  } catch (...) {
    // A body that throws must not take the windows down with it, nor leave the page waiting. The program
    // goes on, so this is no crash: a log line and a usage event, and the command's error text.
    return err(report_survived_exception(entry.name, states.get<DbState>()));
  }
}

void start_entry(const CommandEntry& entry, const CommandArgs& args, const ManagedStates& states,
                 const Responder& respond) {
  // Answered once: a body that throws after handing the responder on has given its answer away.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  Responder once = [answered, respond](Result<Json> r) {
    if (!answered->exchange(true)) respond(std::move(r));
  };
  try {
    entry.start(args, once);
  } catch (...) {
    once(err(report_survived_exception(entry.name, states.get<DbState>())));
  }
}

// The single thread of a lane (every lane but `task`).
TaskPool& lane_thread(CommandLanes& lanes, Lane lane) {
  switch (lane) {
    case Lane::projection: return lanes.projection;
    case Lane::database: return lanes.database;
    case Lane::files: return lanes.files;
    case Lane::pictures: return lanes.pictures;
    default: return lanes.log;
  }
}

}  // namespace

CommandLanes& command_lanes() {
  // Never destroyed: lanes may still run while the process ends.
  static CommandLanes* lanes = [] {
    auto* made = new CommandLanes(async_runtime());
    std::lock_guard lock(held_events().mutex);
    held_events().schedule_write = [made] {
      made->database.post_when_quiet([] { (void)write_held_events(held_events()); }, kEventsQuiet, kEventsDeadline);
    };
    return made;
  }();
  return *lanes;
}

std::function<void(std::function<void()>)> projection_lane_of(CommandLanes* lanes) {
  if (!lanes) return {};
  return [lanes](std::function<void()> step) { lanes->projection.post(std::move(step)); };
}

bool dispatch_command(const DispatchContext& ctx, std::span<const CommandEntry> table, CommandRequest request,
                      Responder respond) {
  if (request.command.starts_with("plugin:")) {
    auto granted = check_plugin_access(builtin_capability(), request.command, request.window_label, true);
    if (!granted) {
      respond(std::move(granted).take_error());
      return true;
    }
    request.scopes = std::move(granted->scopes);
  }
  const CommandEntry* entry = nullptr;
  for (const auto& e : table)
    if (e.name == request.command) {
      entry = &e;
      break;
    }
  if (!entry) return false;
  auto job = [entry, owned = std::make_shared<CommandRequest>(std::move(request)), app = &ctx.app,
              states = &ctx.states, lanes = &ctx.lanes, respond] {
    if (trace_on()) trace_line(fmt::format("command {} on its lane", entry->name));
    CommandArgs args(*owned, *app, *states, lanes);
    if (entry->start)
      start_entry(*entry, args, *states, respond);
    else
      respond(run_entry(*entry, args, *states));
  };
  // The body's own exceptions are answered by run_entry; this is for whatever throws around it.
  TaskFailed failed = [name = entry->name, respond](const std::string& message) {
    respond(err(fmt::format("Erro ao executar comando {}: {}", name, message)));
  };
  if (entry->lane == Lane::event_loop)
    job();
  else if (entry->lane == Lane::task)
    ctx.lanes.tasks.post(std::move(job), std::move(failed));
  else
    lane_thread(ctx.lanes, entry->lane).post(std::move(job), std::move(failed));
  return true;
}

}  // namespace tessivo
