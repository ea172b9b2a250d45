#pragma once
// The setup step: runs once on the event loop's thread, after the window `main` exists.
#include "lib/managed_states.h"
#include "shell/app.h"
#include "support/result.h"

namespace tessivo {

Status setup_app(shell::App& app, ManagedStates& states);

// "[setup] Tela: …" and the size the main window takes on that monitor (at most 1200 x 800 logical).
struct MainWindowFit {
  double width = 0, height = 0;
  std::string line;
};
MainWindowFit fit_main_window(const shell::Monitor& monitor);

// The taskbar icon: the embedded PNG decoded and resized to 128 x 128 with Lanczos-3, with its log lines.
void set_taskbar_icon(shell::App& app);

}  // namespace tessivo
