/*
 * Derives a backend from three environment values in a function that takes them as arguments, then
 * writes the result to the process environment.
 */
#include "start/gdk_backend.h"

#include <cstdlib>

#include "support/log.h"

namespace tessivo {

namespace {
bool set(const char* value) { return value != nullptr && *value != '\0'; }
}  // namespace

std::optional<std::string> gdk_backend_choice(const char* wayland_display, const char* display,
                                              const char* gdk_backend) {
  // Set at all, even empty, it is the user's setting.
  if (gdk_backend != nullptr) return std::nullopt;
  // With "wayland-0" and ":0" this gives "x11"; an empty DISPLAY counts as unset and gives
  // nothing.
  if (set(wayland_display) && set(display)) return "x11";
  return std::nullopt;
}

void choose_gdk_backend() {
  const auto choice =
      gdk_backend_choice(std::getenv("WAYLAND_DISPLAY"), std::getenv("DISPLAY"), std::getenv("GDK_BACKEND"));
  if (!choice) return;
  // The 0 keeps a value already present.
  setenv("GDK_BACKEND", choice->c_str(), 0);
  log_out("[setup] Sessão Wayland com XWayland: usando GDK_BACKEND=x11");
}

}  // namespace tessivo
