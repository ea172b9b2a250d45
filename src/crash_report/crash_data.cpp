/*
 * Converts a crash report to JSON and back. Writing always produces every key, with null for an
 * absent optional; reading checks each field's type and stops at the first error, naming the key
 * at fault. The report is filled locally and returned only when complete, so callers never get a
 * partial one. A key added on one side needs its counterpart on the other.
 */
#include "crash_report/crash_data.h"

#include <fmt/format.h>

namespace tessivo {

namespace {


// Null counts as a wrong type here, while an empty string is accepted.
Result<std::string> required_text(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) return err(fmt::format("missing field `{}`", key));
  if (!it->is_string()) return err(fmt::format("invalid type for `{}`: expected a string", key));
  return it->get<std::string>();
}

// A missing key and null both succeed with no value, so reports without the optional keys still
// parse.
Result<std::optional<std::string>> optional_text_field(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return err(fmt::format("invalid type for `{}`: expected a string or null", key));
  return std::optional<std::string>(it->get<std::string>());
}

Result<ActionEntry> read_entry(const Json& value) {
  if (!value.is_object()) return err("invalid type for an `action_log` entry: expected an object");
  auto action = required_text(value, "action");
  if (!action) return std::move(action).take_error();
  auto details = required_text(value, "details");
  if (!details) return std::move(details).take_error();
  auto timestamp = required_text(value, "timestamp");
  if (!timestamp) return std::move(timestamp).take_error();
  // Aggregate initialisation goes by position: this order must match the fields of ActionEntry,
  // and as all three are strings, a swap would still compile.
  return ActionEntry{std::move(*action), std::move(*details), std::move(*timestamp)};
}

}  // namespace

void to_json(Json& j, const CrashData& report) {
  j = Json::object();
  j["report_id"] = report.report_id;
  j["error_message"] = report.error_message;
  j["error_details"] = report.error_details;
  j["action_log"] = Json::array();
  // Each entry is converted by the to_json of ActionEntry. The list starts as an explicit array so
  // that an empty log is written as [] and not null, which the reader would refuse.
  for (const auto& entry : report.action_log) j["action_log"].push_back(entry);
  j["os_info"] = report.os_info;
  j["timestamp"] = report.timestamp;
  j["app_version"] = or_null(report.app_version);
  j["phase"] = or_null(report.phase);
}

Result<CrashData> parse_crash_data(std::string_view text) {
  auto parsed = parse_json_strict(text);
  if (!parsed) return std::move(parsed).take_error();
  const Json& object = *parsed;
  if (!object.is_object()) return err("invalid type: expected a crash report object");

  CrashData report;
  // Pairs each required key with the field it fills, so one loop serves all five. With several
  // keys missing, the first in this order is the one named.
  const std::pair<const char*, std::string*> texts[] = {
      {"report_id", &report.report_id}, {"error_message", &report.error_message},
      {"error_details", &report.error_details}, {"os_info", &report.os_info}, {"timestamp", &report.timestamp}};
  for (const auto& [key, out] : texts) {
    auto value = required_text(object, key);
    if (!value) return std::move(value).take_error();
    *out = std::move(*value);
  }
  const auto log = object.find("action_log");
  if (log == object.end()) return err("missing field `action_log`");
  if (!log->is_array()) return err("invalid type for `action_log`: expected a list");
  // One bad entry fails the whole report; an empty list is valid. Neither the number of entries
  // nor the text lengths are limited here.
  for (const auto& value : *log) {
    auto entry = read_entry(value);
    if (!entry) return std::move(entry).take_error();
    report.action_log.push_back(std::move(*entry));
  }
  const std::pair<const char*, std::optional<std::string>*> optionals[] = {{"app_version", &report.app_version},
                                                                           {"phase", &report.phase}};
  for (const auto& [key, out] : optionals) {
    auto value = optional_text_field(object, key);
    if (!value) return std::move(value).take_error();
    *out = std::move(*value);
  }
  return report;
}

}  // namespace tessivo
