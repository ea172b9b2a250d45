#include "shell/x11_veil.h"

#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

#include <initializer_list>

namespace tessivo::shell {

namespace {

gboolean paint_now(gpointer data) {
  auto* window = static_cast<GdkWindow*>(data);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (!gdk_window_is_destroyed(window)) gdk_window_process_updates(window, TRUE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_object_unref(window);
  return G_SOURCE_REMOVE;
}

// The first expose after the veil comes off (once the window manager has uncovered its frame too) is painted
// as soon as GDK has taken it in, not at the frame clock's next tick, which may be a frame away.
GdkFilterReturn on_first_expose(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* event = static_cast<XEvent*>(xevent);
  if (event->type != Expose || event->xexpose.count != 0) return GDK_FILTER_CONTINUE;
  auto* window = static_cast<GdkWindow*>(data);
  gdk_window_remove_filter(window, on_first_expose, data);
  g_idle_add_full(G_PRIORITY_HIGH, paint_now, g_object_ref(window), nullptr);
  return GDK_FILTER_CONTINUE;
}

}  // namespace

// Straight to the X server, not through gdk_window_shape_combine_region: GDK would also clip its own
// painting to the empty shape, and the web view, never drawn, would stop handing over frames.
bool x11_set_veiled(GdkWindow* window, bool veiled) {
  if (!window || !GDK_IS_X11_WINDOW(window)) return false;
  Display* display = GDK_WINDOW_XDISPLAY(window);
  int event_base = 0, error_base = 0;
  if (!XShapeQueryExtension(display, &event_base, &error_base)) return false;
  const ::Window xid = GDK_WINDOW_XID(window);
  gdk_window_remove_filter(window, on_first_expose, window);
  if (!veiled) gdk_window_add_filter(window, on_first_expose, window);
  for (int kind : {ShapeBounding, ShapeInput}) {
    if (veiled)
      XShapeCombineRectangles(display, xid, kind, 0, 0, nullptr, 0, ShapeSet, YXBanded);
    else
      XShapeCombineMask(display, xid, kind, 0, 0, None, ShapeSet);
  }
  XFlush(display);
  return true;
}

}  // namespace tessivo::shell
