/*
 * Adds operator actions to a bounded queue and copies that queue out for crash reports. Writers
 * wait for the lock; the snapshot only tries it, since the failing thread may hold it.
 */
#include "crash_report/action_log.h"

#include "crash_report/signal_report.h"
#include "support/text_cut.h"
#include "support/time.h"

namespace tessivo {

Status log_action(ActionLogState& log, std::string_view action, std::optional<std::string_view> details) {
  // Cut before the lock: the crash hook's snapshot never waits behind a long copy.
  ActionEntry entry{cut_copy(action, kMaxActionBytes),
                    details ? cut_copy(*details, kMaxActionDetailsBytes) : std::string(), format_rfc3339()};
  std::lock_guard lock(log.mutex);
  // Dropped before the push, so the queue never exceeds its capacity: the 51st action pushes out
  // the first.
  if (log.entries.size() >= kActionLogCapacity) log.entries.pop_front();
  log.entries.push_back(std::move(entry));
  // Still under the lock, so the mirror sees no half-made change.
  if (log.mirrored) mirror_action_log(log.entries);
  return ok_status();
}

std::vector<ActionEntry> snapshot_action_log(ActionLogState* log) {
  if (log == nullptr) return {};
  std::unique_lock lock(log->mutex, std::try_to_lock);
  if (!lock.owns_lock()) return {};
  return {log->entries.begin(), log->entries.end()};
}

void to_json(Json& j, const ActionEntry& entry) {
  j = Json::object();
  j["action"] = entry.action;
  j["details"] = entry.details;
  j["timestamp"] = entry.timestamp;
}

}  // namespace tessivo
