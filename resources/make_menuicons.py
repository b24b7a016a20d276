#!/usr/bin/env python3
"""Draws the job menu icons (32x32 RGBA PNGs) into resources/menuicons/.

Plain shapes from point tests with 4x4 supersampling; standard library only.
Run it again after changing a shape; the PNGs are kept in the repository.
"""
import math
import os
import struct
import zlib

SIZE = 32
SAMPLES = 4
ORANGE = (0xEA, 0x7A, 0x14)
GRAY = (0x8C, 0x8C, 0x8C)
RED = (0xD9, 0x30, 0x25)


def in_polygon(x, y, pts):
    inside = False
    j = len(pts) - 1
    for i in range(len(pts)):
        xi, yi = pts[i]
        xj, yj = pts[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


def in_circle(x, y, cx, cy, r):
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def near_segment(x, y, ax, ay, bx, by, w):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    px, py = ax + t * dx, ay + t * dy
    return (x - px) ** 2 + (y - py) ** 2 <= w * w


def arrow_up(x, y):
    return in_polygon(x, y, [(16, 3), (28, 16), (21, 16), (21, 29), (11, 29), (11, 16), (4, 16)])


def arrow_down(x, y):
    return arrow_up(x, SIZE - y)


def cloud(x, y):
    return (in_circle(x, y, 11, 18, 7) or in_circle(x, y, 19, 14, 9)
            or in_circle(x, y, 25, 20, 5) or (6 <= x <= 26 and 18 <= y <= 25))


def render(x, y):
    # a ring with a play triangle inside
    ring = in_circle(x, y, 16, 16, 13) and not in_circle(x, y, 16, 16, 10)
    return ring or in_polygon(x, y, [(12, 9), (23, 16), (12, 23)])


def waiting(x, y):
    # a clock face
    face = in_circle(x, y, 16, 16, 13) and not in_circle(x, y, 16, 16, 10)
    hands = near_segment(x, y, 16, 16, 16, 8, 1.6) or near_segment(x, y, 16, 16, 22, 19, 1.6)
    return face or hands


def complete(x, y):
    return near_segment(x, y, 5, 17, 13, 25, 3) or near_segment(x, y, 13, 25, 27, 8, 3)


def draw(shape, colour):
    rows = []
    for py in range(SIZE):
        row = bytearray([0])
        for px in range(SIZE):
            hits = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    if shape(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES):
                        hits += 1
            alpha = round(255 * hits / (SAMPLES * SAMPLES))
            row += bytes(colour) + bytes([alpha])
        rows.append(bytes(row))
    return b"".join(rows)


def png(raw, width=SIZE, height=SIZE):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


ICONS = {
    "uploadingorange": (arrow_up, ORANGE),
    "uploadinggray": (arrow_up, GRAY),
    "uploadedcloud": (cloud, ORANGE),
    "renderinggray": (render, GRAY),
    "renderingorange": (render, ORANGE),
    "waitingorange": (waiting, ORANGE),
    "waitingred": (waiting, RED),
    "downloadinggrey": (arrow_down, GRAY),
    "downloadingorange": (arrow_down, ORANGE),
    "completeorange": (complete, ORANGE),
}

if __name__ == "__main__":
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "menuicons")
    os.makedirs(out, exist_ok=True)
    for name, (shape, colour) in ICONS.items():
        with open(os.path.join(out, name + ".png"), "wb") as f:
            f.write(png(draw(shape, colour)))
