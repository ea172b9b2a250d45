#pragma once
// What the toolkit and the web engine read from the environment once, decided before GTK starts.
#include <string>
#include <vector>

namespace tessivo {

struct StartEnvironment {
  bool gpu_render_node = false;  // some /dev/dri/renderD*
  bool session_bus_address = false;  // DBUS_SESSION_BUS_ADDRESS set
  std::string runtime_bus;  // $XDG_RUNTIME_DIR/bus when that socket exists
};

struct EnvSetting {
  std::string name, value;
};

// The variables to set when the user has not set them. Without a render node the web engine's DMA-BUF
// renderer only brings EGL set-up and a GL compositor in software. Without a session bus GLib would fork
// the whole process to run dbus-launch (twice, through every PATH entry) the first time anything asks
// for the bus: a bus in the runtime folder is named outright, and with none the address is one that
// fails at once.
std::vector<EnvSetting> start_environment_settings(const StartEnvironment& found);

// Looks at this machine and sets what start_environment_settings answers, never overriding a set value.
void prepare_start_environment();

}  // namespace tessivo
