#pragma once
// Which GDK backend the program asks for, decided before GTK starts.
#include <optional>
#include <string>

namespace tessivo {

// "x11" when the session offers XWayland and the user has not chosen a backend: under Wayland GTK cannot
// read a window's position, which the projection window's placement and reuse depend on.
std::optional<std::string> gdk_backend_choice(const char* wayland_display, const char* display,
                                              const char* gdk_backend);

// Applies the choice to the process's environment; the user's own GDK_BACKEND is never replaced.
void choose_gdk_backend();

}  // namespace tessivo
