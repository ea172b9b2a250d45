# Asks the window manager to draw a window's title bar and borders, or not, as a program does through its
# Motif hints (xprop cannot give the property the type the window managers read).
#   python3 set_decorations.py WINDOW_ID on|off
import ctypes
import sys

PROP_MODE_REPLACE = 0
MWM_HINTS_DECORATIONS = 2


def main():
    window = int(sys.argv[1], 0)
    decorations = 1 if sys.argv[2] == "on" else 0
    xlib = ctypes.cdll.LoadLibrary("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                     ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = xlib.XOpenDisplay(None)
    if not display:
        sys.exit("no display")
    atom = xlib.XInternAtom(display, b"_MOTIF_WM_HINTS", 0)
    # flags, functions, decorations, input mode, status: format 32 data is an array of longs.
    hints = (ctypes.c_long * 5)(MWM_HINTS_DECORATIONS, 0, decorations, 0, 0)
    xlib.XChangeProperty(display, window, atom, atom, 32, PROP_MODE_REPLACE, hints, 5)
    xlib.XFlush(display)
    xlib.XCloseDisplay(display)


main()
