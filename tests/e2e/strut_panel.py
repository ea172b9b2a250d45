# A panel along the bottom of the screen, as a desktop's taskbar is: a dock window that reserves HEIGHT pixels
# of the screen's bottom edge from LEFT to RIGHT, so the window manager leaves them out of the work area. Prints
# its window id once mapped and lives until its standard input closes.
#   python3 strut_panel.py LEFT RIGHT HEIGHT
import ctypes
import sys

PROP_MODE_REPLACE = 0
XA_ATOM = 4
XA_CARDINAL = 6


def main():
    left, right, height = (int(v) for v in sys.argv[1:4])
    xlib = ctypes.cdll.LoadLibrary("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XDefaultRootWindow.restype = ctypes.c_ulong
    xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    xlib.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
    xlib.XCreateSimpleWindow.restype = ctypes.c_ulong
    xlib.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                         ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                     ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
    xlib.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    display = xlib.XOpenDisplay(None)
    if not display:
        sys.exit("no display")
    screen_height = xlib.XDisplayHeight(display, 0)
    window = xlib.XCreateSimpleWindow(display, xlib.XDefaultRootWindow(display), left, screen_height - height,
                                      right - left, height, 0, 0, 0x202020)
    atom = lambda name: xlib.XInternAtom(display, name, 0)
    dock = (ctypes.c_long * 1)(atom(b"_NET_WM_WINDOW_TYPE_DOCK"))
    xlib.XChangeProperty(display, window, atom(b"_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PROP_MODE_REPLACE, dock, 1)
    # left, right, top, bottom, then the start and end of each edge's range.
    strut = (ctypes.c_long * 12)(0, 0, 0, height, 0, 0, 0, 0, 0, 0, left, right - 1)
    xlib.XChangeProperty(display, window, atom(b"_NET_WM_STRUT_PARTIAL"), XA_CARDINAL, 32, PROP_MODE_REPLACE, strut, 12)
    xlib.XChangeProperty(display, window, atom(b"_NET_WM_STRUT"), XA_CARDINAL, 32, PROP_MODE_REPLACE, strut, 4)
    xlib.XMapWindow(display, window)
    xlib.XSync(display, 0)
    print(hex(window), flush=True)
    sys.stdin.read()


main()
