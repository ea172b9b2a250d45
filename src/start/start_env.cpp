/*
 * Probes the machine for a GPU render node and a session bus, turns the findings into a list of
 * variables and sets the ones still absent. The choice itself reads nothing but its argument, so
 * it can be tested with invented findings. setenv can race with getenv in another thread, so the
 * setting belongs before other threads start.
 */
#include "start/start_env.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>


namespace tessivo {

std::vector<EnvSetting> start_environment_settings(const StartEnvironment& found) {
  std::vector<EnvSetting> out;
  if (!found.gpu_render_node) out.push_back({"WEBKIT_DISABLE_DMABUF_RENDERER", "1"});
  if (!found.session_bus_address)
    out.push_back({"DBUS_SESSION_BUS_ADDRESS", found.runtime_bus.empty() ? "disabled:" : "unix:path=" + found.runtime_bus});
  return out;
}

namespace {

bool has_render_node() {
  std::error_code ec;
  // A missing or unreadable folder sets ec and leaves the iterator at its end, which answers
  // false, not an exception.
  for (std::filesystem::directory_iterator it("/dev/dri", ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().rfind("renderD", 0) == 0) return true;
  return false;
}

std::string runtime_bus_socket() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return {};
  const std::string path = std::string(runtime) + "/bus";
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) ? path : std::string();
}

}  // namespace

void prepare_start_environment() {
  StartEnvironment found;
  found.gpu_render_node = has_render_node();
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  found.session_bus_address = bus && *bus;
  if (!found.session_bus_address) found.runtime_bus = runtime_bus_socket();
  for (const auto& s : start_environment_settings(found))
    if (!std::getenv(s.name.c_str())) setenv(s.name.c_str(), s.value.c_str(), 0);
}

}  // namespace tessivo
