#include "shell/x11_raw_presses.h"

#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>

namespace tessivo::shell {

namespace {

struct Watch {
  int opcode;
  void (*pressed)(uint32_t, gpointer);
  gpointer data;
};

// GDK has fetched a generic event's data before its filters run.
GdkFilterReturn on_event(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* e = static_cast<XEvent*>(xevent);
  const auto* w = static_cast<const Watch*>(data);
  if (e->type == GenericEvent && e->xcookie.extension == w->opcode && e->xcookie.evtype == XI_RawButtonPress &&
      e->xcookie.data)
    w->pressed(static_cast<uint32_t>(static_cast<const XIRawEvent*>(e->xcookie.data)->time), w->data);
  return GDK_FILTER_CONTINUE;
}

}  // namespace

void x11_watch_raw_presses(GdkDisplay* display, void (*pressed)(uint32_t, gpointer), gpointer data) {
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;
  Display* x = gdk_x11_display_get_xdisplay(display);
  int opcode = 0, event = 0, error = 0;
  if (!XQueryExtension(x, "XInputExtension", &opcode, &event, &error)) return;
  // GDK has already told the server which XInput 2 it speaks (raw events are in all of them).
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawButtonPress);
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
  XISelectEvents(x, DefaultRootWindow(x), &mask, 1);
  gdk_window_add_filter(nullptr, on_event, new Watch{opcode, pressed, data});  // for the process's life
}

}  // namespace tessivo::shell
