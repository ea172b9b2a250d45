# Writes what the X screen shows in a rectangle, as the monitors show it: a line "width height" and then
# the pixels, 3 bytes (red, green, blue) each, row after row.
#   python3 grab_screen.py X Y WIDTH HEIGHT
# With --serve, one answer for each line "X Y WIDTH HEIGHT" read, until the input ends: the same line and
# then the pixels as the server holds them, 4 bytes each (blue, green, red and one unused on this display).
import ctypes
import sys

ZPIXMAP = 2
ALL_PLANES = ctypes.c_ulong(~0 & 0xFFFFFFFFFFFFFFFF)


class XImage(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
        ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
        ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
        ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
        ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong),
    ]


def grab(xlib, display, x, y, width, height, raw_pixels=False):
    image = xlib.XGetImage(display, xlib.XDefaultRootWindow(display), x, y, width, height, ALL_PLANES, ZPIXMAP)
    if not image:
        sys.exit("XGetImage failed")
    img = image.contents
    if img.bits_per_pixel != 32:
        sys.exit(f"unexpected {img.bits_per_pixel} bits per pixel")
    raw = ctypes.string_at(img.data, img.bytes_per_line * img.height)
    if raw_pixels:
        if img.bytes_per_line != width * 4:
            raw = b"".join(raw[row * img.bytes_per_line: row * img.bytes_per_line + width * 4] for row in range(height))
        sys.stdout.buffer.write(f"{width} {height}\n".encode() + raw)
        sys.stdout.buffer.flush()
        xlib.XFree(ctypes.c_void_p(img.data))
        xlib.XFree(image)
        return
    shift = {img.red_mask: None, img.green_mask: None, img.blue_mask: None}
    for mask in shift:
        shift[mask] = (mask & -mask).bit_length() - 1
    order = [shift[img.red_mask] // 8, shift[img.green_mask] // 8, shift[img.blue_mask] // 8]
    out = bytearray(width * height * 3)
    for row in range(height):
        line = raw[row * img.bytes_per_line: row * img.bytes_per_line + width * 4]
        for channel, offset in enumerate(order):
            out[row * width * 3 + channel: (row + 1) * width * 3: 3] = line[offset::4]
    # XDestroyImage is a macro: what it frees for an image XGetImage made.
    xlib.XFree(ctypes.c_void_p(img.data))
    xlib.XFree(image)
    sys.stdout.buffer.write(f"{width} {height}\n".encode() + bytes(out))
    sys.stdout.buffer.flush()


def main():
    xlib = ctypes.cdll.LoadLibrary("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XDefaultRootWindow.restype = ctypes.c_ulong
    xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    xlib.XGetImage.restype = ctypes.POINTER(XImage)
    xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                               ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    xlib.XFree.argtypes = [ctypes.c_void_p]
    display = xlib.XOpenDisplay(None)
    if not display:
        sys.exit("no display")
    if sys.argv[1:] == ["--serve"]:
        for request in sys.stdin:
            grab(xlib, display, *(int(v) for v in request.split()), raw_pixels=True)
    else:
        grab(xlib, display, *(int(v) for v in sys.argv[1:5]))


main()
