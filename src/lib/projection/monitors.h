#pragma once
// The monitor list the console picks the projection screen from.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/app.h"
#include "support/json.h"

namespace tessivo::projection {

struct MonitorInfo {
  std::string name;  // the connector name, compared byte for byte by the projection commands
  std::string label;
  uint32_t width = 0;  // physical pixels
  uint32_t height = 0;
  double scale_factor = 1.0;
  int32_t position_x = 0;
  int32_t position_y = 0;
};

void to_json(Json& out, const MonitorInfo& info);

// The label's name part: "Monitor {index + 1}" for an absent name or one that looks like a device id.
std::string monitor_label(const std::optional<std::string>& name, size_t index);

// In the shell's order; "monitor-{index}" names a monitor the system leaves unnamed.
std::vector<MonitorInfo> get_monitors(shell::App& app);

}  // namespace tessivo::projection
