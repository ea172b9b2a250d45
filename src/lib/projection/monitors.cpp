/*
 * Copies each monitor the shell reports into a record with a name to compare by and a label to
 * read, and writes such a record as a JSON object.
 */
#include "lib/projection/monitors.h"

#include <fmt/format.h>

namespace tessivo::projection {

void to_json(Json& out, const MonitorInfo& m) {
  out = Json::object();
  out["name"] = m.name;
  out["label"] = m.label;
  out["width"] = m.width;
  out["height"] = m.height;
  out["scale_factor"] = m.scale_factor;
  out["position_x"] = m.position_x;
  out["position_y"] = m.position_y;
}

std::string monitor_label(const std::optional<std::string>& name, size_t index) {
  const std::string numbered = fmt::format("Monitor {}", index + 1);
  if (!name) return numbered;
  const std::string& n = *name;
  // An empty name, unlike an absent one, is not numbered: get_monitors then builds a label that
  // starts with the space before "(1920x1080)".
  if (n.empty()) return "";
  if (n.starts_with("0x")) return numbered;
  if (n.starts_with("\\\\.\\")) return numbered;
  return n;
}

std::vector<MonitorInfo> get_monitors(shell::App& app) {
  std::vector<MonitorInfo> out;
  const std::vector<shell::Monitor> monitors = app.available_monitors();
  for (size_t i = 0; i < monitors.size(); ++i) {
    const shell::Monitor& m = monitors[i];
    MonitorInfo info;
    // Counts from 0 where the label counts from 1: an unnamed second monitor is named "monitor-1"
    // but labelled "Monitor 2 (…)".
    info.name = m.name ? *m.name : fmt::format("monitor-{}", i);
    info.label = fmt::format("{} ({}x{})", monitor_label(m.name, i), m.width, m.height);
    info.width = m.width;
    info.height = m.height;
    info.scale_factor = m.scale_factor;
    info.position_x = m.x;
    info.position_y = m.y;
    out.push_back(std::move(info));
  }
  return out;
}

}  // namespace tessivo::projection
