#pragma once
// One crash report: what failed, where, and the operator's last actions.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crash_report/action_log.h"
#include "support/app_version.h"
#include "support/json.h"
#include "support/result.h"

namespace tessivo {

// Marks reports written by the native crash hook; the pages use other phases ("bootstrap", ...).
inline constexpr const char* kNativePanicPhase = "native_panic";

struct CrashData {
  std::string report_id;
  std::string error_message;
  std::string error_details;
  std::vector<ActionEntry> action_log;
  std::string os_info;
  std::string timestamp;
  std::optional<std::string> app_version;
  std::optional<std::string> phase;
};

// Keys in declaration order; the optional ones are written as null when empty.
void to_json(Json& j, const CrashData& report);

// Strict reading: a repeated key, a missing required key, a wrong type or trailing text fails.
// The error is the reader's own description.
Result<CrashData> parse_crash_data(std::string_view text);

}  // namespace tessivo
