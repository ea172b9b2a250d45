/*
 * Puts an event filter on one GDK window that compares each X event with a stored atom and calls
 * back on a match.
 */
#include "shell/x11_properties.h"

#include <gdk/gdkx.h>

namespace tessivo::shell {

namespace {

struct Watch {
  Atom atom;
  void (*changed)(gpointer);
  gpointer data;
};

GdkFilterReturn on_event(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  const auto* e = static_cast<const XEvent*>(xevent);
  const auto* w = static_cast<const Watch*>(data);
  if (e->type == PropertyNotify && e->xproperty.atom == w->atom) w->changed(w->data);
  // Matched or not, the event goes on to GDK's own handling.
  return GDK_FILTER_CONTINUE;
}

}  // namespace

void x11_watch_property(GdkWindow* window, const char* atom, void (*changed)(gpointer), gpointer data) {
  if (!window || !GDK_IS_X11_WINDOW(window)) return;
  auto* watch = new Watch{gdk_x11_get_xatom_by_name_for_display(gdk_window_get_display(window), atom), changed, data};
  g_object_set_data_full(G_OBJECT(window), atom, watch, [](gpointer p) { delete static_cast<Watch*>(p); });
  // Added to the mask already there, because setting the new bit alone would stop the window's
  // other events.
  gdk_window_set_events(window, static_cast<GdkEventMask>(gdk_window_get_events(window) | GDK_PROPERTY_CHANGE_MASK));
  gdk_window_add_filter(window, on_event, watch);
}

}  // namespace tessivo::shell
