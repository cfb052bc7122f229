#!/usr/bin/env python3
"""Draws the tray manager's two icons: icon0.png (service not running) and icon1.png (running).

A disc with a white "V"; grey with a red stop badge when the service does not run, green when it
runs, so that the state reads from both colour and shape. Run it again after changing the drawing
and commit the PNGs: the build ships them as resources. Only the standard library is needed.
"""
import math
import struct
import zlib
from pathlib import Path

SIZE = 64
SUPERSAMPLE = 4


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def colour_at(x, y, disc, running):
    """The colour of one sample point (x, y in 0..1), or None outside the drawing."""
    cx = cy = 0.5
    r = math.hypot(x - cx, y - cy)
    colour = None
    if r <= 0.47:
        shade = 1.0 - 0.35 * (y - 0.03)  # lighter at the top
        colour = tuple(min(255, int(c * shade)) for c in disc)
        if r >= 0.43:
            colour = tuple(int(c * 0.6) for c in disc)  # rim
        stroke = 0.075
        if (segment_distance(x, y, 0.30, 0.28, 0.50, 0.72) <= stroke
                or segment_distance(x, y, 0.70, 0.28, 0.50, 0.72) <= stroke):
            colour = (255, 255, 255)
    if not running and 0.60 <= x <= 0.98 and 0.60 <= y <= 0.98:
        inner = 0.65 <= x <= 0.93 and 0.65 <= y <= 0.93
        colour = (205, 30, 30) if inner else (255, 255, 255)
    return colour


def draw(running):
    disc = (40, 160, 60) if running else (120, 124, 130)
    rows = []
    n = SUPERSAMPLE
    for py in range(SIZE):
        row = bytearray([0])  # filter type none
        for px in range(SIZE):
            acc = [0, 0, 0, 0]
            for sy in range(n):
                for sx in range(n):
                    c = colour_at((px + (sx + 0.5) / n) / SIZE, (py + (sy + 0.5) / n) / SIZE,
                                  disc, running)
                    if c is not None:
                        acc[0] += c[0]
                        acc[1] += c[1]
                        acc[2] += c[2]
                        acc[3] += 1
            covered = acc[3]
            if covered:
                row += bytes([acc[0] // covered, acc[1] // covered, acc[2] // covered,
                              255 * covered // (n * n)])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return b"".join(rows)


def png(pixels):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(pixels, 9)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    here = Path(__file__).resolve().parent
    (here / "icon0.png").write_bytes(png(draw(running=False)))
    (here / "icon1.png").write_bytes(png(draw(running=True)))
