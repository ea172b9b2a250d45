#pragma once
// crash_report.json in the data folder: at most one report, the last writer's.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "crash_report/action_log.h"
#include "crash_report/crash_data.h"
#include "support/result.h"

namespace tessivo {

inline constexpr const char* kCrashReportFileName = "crash_report.json";
// Where a saved report that will not be read goes: too large, not UTF-8, unreadable or a link. Kept for a
// person to look at, replaced by the next one, never offered or sent.
inline constexpr const char* kSetAsideReportFileName = "crash_report.rejected.json";
// No report read is larger, none written is: a report is a message, a stack and 50 actions.
inline constexpr uint64_t kMaxCrashReportBytes = 1024 * 1024;

// A new report stamped now, with this machine's names and this build's version.
CrashData new_crash_data(std::string message, std::string details, std::vector<ActionEntry> action_log,
                         std::string phase);

// Writes the report's text to a temporary file in `folder` and renames it into place, so a crash while
// writing leaves the earlier report whole. The folder must exist. The error is the system's text.
Status write_crash_report_file(const std::filesystem::path& folder, std::string_view text);

// The report's pretty text, its longest texts cut (marked with "…") until it fits kMaxCrashReportBytes.
std::string crash_report_text(CrashData report);

// The saved report's text: none when there is no file. A file that is a link, larger than
// kMaxCrashReportBytes, unreadable or not UTF-8 is logged and set aside (renamed to
// kSetAsideReportFileName) and answered as the error, so that it is never read or sent and never comes
// back. `too_large` tells the size refusal, which the operator is not told of.
struct SavedReportText {
  std::optional<std::string> text;
  std::string error;
  bool too_large = false;
};
SavedReportText read_saved_report(const std::filesystem::path& folder);

// Command `report_boot_error`: a page's failed start or render becomes the saved report.
Status report_boot_error(ActionLogState& log, std::string phase, std::string message, std::optional<std::string> stack);

// Command `check_crash_report`: the saved report, or none. A file that is not a report is deleted.
Result<std::optional<CrashData>> check_crash_report();

// Command `dismiss_crash_report`.
Status dismiss_crash_report();

}  // namespace tessivo
