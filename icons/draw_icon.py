#!/usr/bin/env python3
"""Draws the application icon: a rounded blue tile with a white projection screen and a rose light beam.

Writes icon.png (512 x 512 RGBA) and icon-48.rgba (48 x 48 raw RGBA, the default window icon) beside this
script. Standard library only, so any machine can redraw it: python3 icons/draw_icon.py
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
BLUE_TOP = (0x2E, 0x65, 0xFD)
BLUE_BOTTOM = (0x1B, 0x3A, 0xB8)
ROSE = (0xF0, 0x30, 0x61)


def inside_round_rect(x, y, x0, y0, x1, y1, r):
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def sample(u, v):
    """Colour (r, g, b, a) at unit coordinates u, v in [0, 1)."""
    if not inside_round_rect(u, v, 0.04, 0.04, 0.96, 0.96, 0.2):
        return (0, 0, 0, 0)
    t = (v - 0.04) / 0.92
    base = tuple(BLUE_TOP[i] + (BLUE_BOTTOM[i] - BLUE_TOP[i]) * t for i in range(3))
    # The screen: a white rounded panel in the upper part, with a stand below it.
    if inside_round_rect(u, v, 0.2, 0.22, 0.8, 0.62, 0.04):
        # A rose beam lighting the screen from the lower left.
        if inside_round_rect(u, v, 0.27, 0.3, 0.73, 0.54, 0.02) and (v - 0.3) > 0.55 * (0.73 - u):
            return ROSE + (255,)
        return (255, 255, 255, 255)
    if 0.47 <= u <= 0.53 and 0.62 <= v <= 0.74:
        return (255, 255, 255, 255)
    if inside_round_rect(u, v, 0.34, 0.72, 0.66, 0.78, 0.03):
        return (255, 255, 255, 255)
    return tuple(int(c) for c in base) + (255,)


def render(size, sub):
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(sub):
                for sx in range(sub):
                    r, g, b, a = sample((x + (sx + 0.5) / sub) / size, (y + (sy + 0.5) / sub) / size)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = sub * sub
            alpha = acc[3] / n
            if acc[3]:
                row += bytes((round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]), round(alpha)))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def write_png(path, size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + r for r in rows)
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    write_png(os.path.join(HERE, "icon.png"), 512, render(512, 2))
    with open(os.path.join(HERE, "icon-48.rgba"), "wb") as f:
        f.write(b"".join(render(48, 4)))
