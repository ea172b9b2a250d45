#pragma once
// The command dispatcher: matches a page's command name against the command table, reads its arguments and
// runs it at once (synchronous commands, on the caller's thread) or as a task on the async runtime.
#include <functional>
#include <span>
#include <string_view>

#include "lib/command_args.h"
#include "lib/managed_states.h"
#include "lib/task_pool.h"
#include "support/json.h"
#include "support/result.h"

namespace tessivo {

enum class CommandMode { sync, async };

struct CommandEntry {
  std::string_view name;
  CommandMode mode;
  std::function<Result<Json>(const CommandArgs&)> run;
};

// Answers a request exactly once: the JSON result, or the error text.
using Responder = std::function<void(Result<Json>)>;

struct DispatchContext {
  shell::App& app;
  ManagedStates& states;
  TaskPool& async_pool;
};

// The program's command table.
std::span<const CommandEntry> command_table();

// True when the name is in the table: the request has been answered or handed to a task that will answer
// it. False leaves the request alone; the shell then answers "Command {} not found".
bool dispatch_command(const DispatchContext& ctx, std::span<const CommandEntry> table, CommandRequest request,
                      Responder respond);

}  // namespace tessivo
