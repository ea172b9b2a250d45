#pragma once
// The console's window fitted to its monitor: at start, and again whenever that monitor changes its size or
// what panels and docks leave of it, or goes, and whenever the window manager says anew what its frame adds
// (it may say so only after the window is on the screen). Never onto the projection's monitor while another
// one is there.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/app.h"

namespace tessivo {

// "[setup] Tela: …", the size the main window takes on that monitor (at most 1200 x 800 logical) and where its
// frame goes: the window with its frame fits what panels and docks leave, centred there.
struct MainWindowFit {
  double width = 0, height = 0;  // the window's own area, logical pixels
  double x = 0, y = 0;           // the frame's top-left corner, logical pixels
  std::string line;
};
MainWindowFit fit_main_window(const shell::Monitor& monitor, const shell::FrameExtents& frame = {});

// What the last fit was made for: the monitor (its name, size, place and work area) and the frame.
struct ConsolePlace {
  shell::Monitor monitor;
  shell::FrameExtents frame;
};

// The monitor the console goes on: its own while it is there, else the first that does not hold the
// projection (`projection`: that monitor's name, empty when nothing is projected), else the first.
std::optional<shell::Monitor> console_monitor(const std::vector<shell::Monitor>& monitors, const ConsolePlace& last,
                                              const std::string& projection);

// Whether the console must be fitted again: its monitor gone, or changed, or the frame not the one it was
// fitted with.
bool needs_refit(const ConsolePlace& last, const std::vector<shell::Monitor>& monitors, const shell::FrameExtents& frame);

// Fits the window `main` into the primary monitor (or the first) now, then keeps it fitted. `projection`
// answers the name of the monitor the projection is on, empty when none.
void keep_console_fitted(shell::App& app, std::function<std::string()> projection);

}  // namespace tessivo
