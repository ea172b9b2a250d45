#pragma once
// Button presses as the X server has them, apart from the rest of the shell: Xlib's macros (Status, None,
// Window) clash with the program's names.
#include <gdk/gdk.h>

#include <cstdint>

namespace tessivo::shell {

// Calls `pressed(time, data)` on the GTK thread for every button press the X server takes from a pointer,
// with its X time, before any client has it: a window manager that grabs presses to focus or raise a window
// hands it on to the window later, after keys typed meanwhile. Nothing on a display that is not X11 or has
// no XInput 2.
void x11_watch_raw_presses(GdkDisplay* display, void (*pressed)(uint32_t time, gpointer), gpointer data);

}  // namespace tessivo::shell
