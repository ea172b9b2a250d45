#pragma once
// The X11 side of a veiled window, apart: Xlib's macros (Status, None, Window) clash with the program's names.
#include <gdk/gdk.h>

namespace tessivo::shell {

// Gives a mapped window an empty shape (veiled: nothing of it is drawn on the screen and every click goes
// through it) or its whole rectangle back. False when the window is not an X11 one or the X server has no SHAPE.
bool x11_set_veiled(GdkWindow* window, bool veiled);

}  // namespace tessivo::shell
