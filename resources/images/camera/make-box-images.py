#!/usr/bin/env python3
"""Draws the camera's focus and exposure box images (frames and blinking backgrounds), small and
big, at scale 1 and 2, as PNG files beside this script. Run it again after changing a colour."""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
EXPOSE = (255, 214, 0)
FOCUS = (255, 255, 255)


def write_png(path, width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def frame(size, colour, line, corners_only):
    def pixel(x, y):
        edge = min(x, y, size - 1 - x, size - 1 - y)
        on = edge < line
        if on and corners_only:
            arm = size // 4
            near_x = x < arm or x >= size - arm
            near_y = y < arm or y >= size - arm
            on = near_x and near_y
        if not corners_only:
            c = (size - 1) / 2
            r = math.hypot(x - c, y - c)
            on = on or abs(r - size * 0.08) < line * 0.5
        return (*colour, 255) if on else (0, 0, 0, 0)
    return pixel


def background(size, colour, line):
    def pixel(x, y):
        edge = min(x, y, size - 1 - x, size - 1 - y)
        return (*colour, 80) if edge >= line else (0, 0, 0, 0)
    return pixel


for scale, suffix in ((1, ""), (2, "@2x")):
    for big in (False, True):
        points = 144 if big else 72
        size = points * scale
        line = 2 * scale
        tag = "Big" if big else ""
        write_png(os.path.join(HERE, f"CamExposeBox{tag}{suffix}.png"), size, size, frame(size, EXPOSE, line, False))
        write_png(os.path.join(HERE, f"CamExposeBoxBg{tag}{suffix}.png"), size, size, background(size, EXPOSE, line))
        write_png(os.path.join(HERE, f"CamFocusBox{tag}{suffix}.png"), size, size, frame(size, FOCUS, line, True))
        write_png(os.path.join(HERE, f"CamFocusBoxBg{tag}{suffix}.png"), size, size, background(size, FOCUS, line))
