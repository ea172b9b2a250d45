#pragma once
// The setup step: runs once, beside the event loop, after the window `main` exists; its window requests are
// carried out on the loop.
#include "lib/managed_states.h"
#include "platform/app.h"
#include "support/result.h"

namespace tessivo {

Status setup_app(shell::App& app, ManagedStates& states);

// The taskbar icon: the 128 x 128 Lanczos-3 copy of the embedded PNG that the build made, with its log lines.
void set_taskbar_icon(shell::App& app);

}  // namespace tessivo
