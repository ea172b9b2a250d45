#pragma once
// The setup step: runs once, beside the event loop, after the window `main` exists; its window requests are
// carried out on the loop.
#include "lib/managed_states.h"
#include "platform/app.h"
#include "support/result.h"

namespace tessivo {

Status setup_app(shell::App& app, ManagedStates& states);

// "[setup] Tela: …", the size the main window takes on that monitor (at most 1200 x 800 logical) and where its
// frame goes: the window with its frame fits what panels and docks leave, centred there.
struct MainWindowFit {
  double width = 0, height = 0;  // the window's own area, logical pixels
  double x = 0, y = 0;           // the frame's top-left corner, logical pixels
  std::string line;
};
MainWindowFit fit_main_window(const shell::Monitor& monitor, const shell::FrameExtents& frame = {});

// The taskbar icon: the 128 x 128 Lanczos-3 copy of the embedded PNG that the build made, with its log lines.
void set_taskbar_icon(shell::App& app);

}  // namespace tessivo
