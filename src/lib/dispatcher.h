#pragma once
// The command dispatcher: matches a page's command name against the command table and hands the request to
// the lane of its command, which reads its arguments, runs it and answers. The caller's thread (the GTK
// thread) runs no command body but those of the `event_loop` lane.
#include <functional>
#include <span>
#include <string_view>

#include "lib/command_args.h"
#include "lib/managed_states.h"
#include "support/task_pool.h"
#include "support/json.h"
#include "support/result.h"

namespace tessivo {

// Where a command runs. The first four are single threads: their commands run in arrival order among
// themselves and never wait behind another lane's. `task` commands each start at once on a thread of
// their own (the async runtime). `event_loop` commands are calls into the shell itself (windows, page
// listeners, the process): they run at once where the request arrives, on the event loop's thread.
enum class Lane {
  projection,  // the projection window and monitors: never behind database or network work
  database,    // the one connection: arrival order among the commands that use it
  files,       // images, backgrounds, updates on disk, platform
  log,         // the action log, usage events and the crash report (a report sees every action logged
               // before it)
  pictures,    // what a picture copy needs before it is decoded (the decodes wait in a queue of their own)
  task,        // network, long copies
  event_loop,  // the shell's own operations: at once, in arrival order with the page's other messages
};

// Answers a request exactly once: the JSON result, or the error text.
using Responder = std::function<void(Result<Json>)>;

struct CommandEntry {
  std::string_view name;
  Lane lane;
  std::function<Result<Json>(const CommandArgs&)> run;
  // In place of `run`, for a command whose work waits its turn in a queue of its own, holding no thread: it
  // reads its arguments on its lane and answers through the responder, exactly once, maybe later and from
  // another thread.
  std::function<void(const CommandArgs&, Responder)> start = nullptr;
};

struct CommandLanes {
  TaskPool projection{1, "projection"};
  TaskPool database{1, "db"};
  TaskPool files{1, "files"};
  TaskPool log{1, "log"};
  TaskPool pictures{1, "pictures"};
  ThreadsOnDemand& tasks;
  explicit CommandLanes(ThreadsOnDemand& tasks) : tasks(tasks) {}
};

// The process's lanes (tasks on async_runtime()); usage events held for the queue table are written on
// its database lane once that lane is quiet.
CommandLanes& command_lanes();

// Hands a step to the projection lane, behind every projection command already sent; without lanes (a
// command run directly by a test) nothing, and the step runs where it is taken.
std::function<void(std::function<void()>)> projection_lane_of(CommandLanes* lanes);

struct DispatchContext {
  shell::App& app;
  ManagedStates& states;
  CommandLanes& lanes;
};

// The program's command table.
std::span<const CommandEntry> command_table();

// True when the name is in the table: the request has been handed to its lane, which will answer it. A
// plugin command ("plugin:…") is first checked against the built-in capability for the calling window:
// refused, it is answered "Command {} not allowed by ACL" at once (true). False leaves the request alone;
// the shell then answers "Command {} not found".
bool dispatch_command(const DispatchContext& ctx, std::span<const CommandEntry> table, CommandRequest request,
                      Responder respond);

}  // namespace tessivo
