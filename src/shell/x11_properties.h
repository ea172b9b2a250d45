#pragma once
// Changes of an X property, apart from the rest of the shell: Xlib's macros (Status, None, Window) clash with
// the program's names.
#include <gdk/gdk.h>

namespace tessivo::shell {

// Calls `changed(data)` on the GTK thread each time the X property `atom` of `window` is written (the root
// window's _NET_WORKAREA, a toplevel's _NET_FRAME_EXTENTS), for as long as the window lives. Nothing on a
// display that is not X11.
void x11_watch_property(GdkWindow* window, const char* atom, void (*changed)(gpointer), gpointer data);

}  // namespace tessivo::shell
