#pragma once
// The operator's last actions, kept in memory so a crash report can say what led up to the failure.
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/json.h"
#include "support/result.h"

namespace tessivo {

struct ActionEntry {
  std::string action;
  std::string details;    // empty when the page sent none
  std::string timestamp;  // RFC 3339, UTC
};

inline constexpr std::size_t kActionLogCapacity = 50;
// Each entry's texts are kept to these, cut (cut_text) beyond: fifty entries stay small whatever a page sends,
// and a crash report holds them whole.
inline constexpr std::size_t kMaxActionBytes = 1024;
inline constexpr std::size_t kMaxActionDetailsBytes = 8 * 1024;

// A mutex that knows its owner, so the crash hook can ask "is it free?" even on the thread that holds it
// (std::mutex::try_lock from the owning thread is undefined behaviour).
class ActionLogMutex {
 public:
  void lock() {
    mutex_.lock();
    owner_.store(std::this_thread::get_id());
  }
  void unlock() {
    owner_.store(std::thread::id());
    mutex_.unlock();
  }
  // False at once when any thread holds it, the calling one included.
  bool try_lock() {
    if (owner_.load() == std::this_thread::get_id()) return false;
    if (!mutex_.try_lock()) return false;
    owner_.store(std::this_thread::get_id());
    return true;
  }

 private:
  std::mutex mutex_;
  std::atomic<std::thread::id> owner_{};
};

struct ActionLogState {
  ActionLogMutex mutex;
  std::deque<ActionEntry> entries;  // oldest first, at most kActionLogCapacity
  bool mirrored = false;            // kept ready for a crash by signal too (signal_report.h)
};

// One queue for the process: the crash hook and the commands hold handles to the same state.
using ActionLogHandle = std::shared_ptr<ActionLogState>;

// Command `log_action`: only the kept part of each text is copied.
Status log_action(ActionLogState& log, std::string_view action, std::optional<std::string_view> details);

// A copy of the log for a report. Never waits: when any thread holds the lock (the failing thread
// itself, perhaps), the snapshot is empty.
std::vector<ActionEntry> snapshot_action_log(ActionLogState* log);

void to_json(Json& j, const ActionEntry& entry);

}  // namespace tessivo
