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

// A new report stamped now, with this machine's names and this build's version.
CrashData new_crash_data(std::string message, std::string details, std::vector<ActionEntry> action_log,
                         std::string phase);

// Writes the report's text to a temporary file in `folder` and renames it into place, so a crash while
// writing leaves the earlier report whole. The folder must exist. The error is the system's text.
Status write_crash_report_file(const std::filesystem::path& folder, std::string_view text);

// The whole file as UTF-8 text; the error is the system's text, or says the bytes are not UTF-8.
Result<std::string> read_crash_report_text(const std::filesystem::path& path);

// Command `report_boot_error`: a page's failed start or render becomes the saved report.
Status report_boot_error(ActionLogState& log, std::string phase, std::string message, std::optional<std::string> stack);

// Command `check_crash_report`: the saved report, or none. A file that is not a report is deleted.
Result<std::optional<CrashData>> check_crash_report();

// Command `dismiss_crash_report`.
Status dismiss_crash_report();

}  // namespace tessivo
