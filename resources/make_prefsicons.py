#!/usr/bin/env python3
"""Draws the preferences tool bar icons (32x32 RGBA PNGs) into resources/prefsicons/.

Same drawing rules as make_menuicons.py (point tests, 4x4 supersampling), with
layers: each icon is a list of (shape, colour) drawn in order, the later on top.
Run it again after changing a shape; the PNGs are kept in the repository.
"""
import math
import os
import sys

sys.dont_write_bytecode = True
from make_menuicons import GRAY, ORANGE, SAMPLES, SIZE, in_circle, in_polygon, near_segment, png

DARK = (0x4A, 0x4D, 0x50)
WHITE = (0xFF, 0xFF, 0xFF)


def ring(x, y, cx, cy, outer, inner):
    return in_circle(x, y, cx, cy, outer) and not in_circle(x, y, cx, cy, inner)


def folder(x, y):
    tab = in_polygon(x, y, [(3, 7), (12, 7), (15, 10), (15, 12), (3, 12)])
    return tab or (3 <= x <= 29 and 10 <= y <= 26)


def folder_front(x, y):
    return in_polygon(x, y, [(6, 14), (30, 14), (27, 26), (3, 26)])


def gear(x, y):
    dx, dy = x - 16, y - 16
    r = math.hypot(dx, dy)
    if r < 5:
        return False
    angle = math.atan2(dy, dx)
    # eight teeth: the outline reaches 14 on a tooth, 11 between them
    tooth = (math.cos(8 * angle) + 1) / 2 > 0.45
    return r <= (14 if tooth else 11)


def chip(x, y):
    body = 8 <= x <= 24 and 8 <= y <= 24
    pins = False
    for p in (11, 16, 21):
        pins = pins or (p - 1 <= x <= p + 1 and (3 <= y <= 8 or 24 <= y <= 29))
        pins = pins or (p - 1 <= y <= p + 1 and (3 <= x <= 8 or 24 <= x <= 29))
    return body or pins


def chip_core(x, y):
    return 12 <= x <= 20 and 12 <= y <= 20


def gauge(x, y):
    # the upper three quarters of a ring
    arc = ring(x, y, 16, 18, 14, 11) and y <= 24
    return arc or near_segment(x, y, 6, 27, 26, 27, 1.5)


def needle(x, y):
    return near_segment(x, y, 16, 18, 24, 9, 2) or in_circle(x, y, 16, 18, 3)


def globe(x, y):
    if not in_circle(x, y, 16, 16, 13):
        return False
    if not in_circle(x, y, 16, 16, 11):
        return True
    # meridian ellipse and two parallels
    meridian = abs(((x - 16) / 5.5) ** 2 + ((y - 16) / 11) ** 2 - 1) < 0.25
    parallels = abs(y - 12) < 1 or abs(y - 20) < 1 or abs(x - 16) < 1
    return meridian or parallels


def info_disc(x, y):
    return in_circle(x, y, 16, 16, 13)


def info_letter(x, y):
    return in_circle(x, y, 16, 9.5, 2.2) or (14.2 <= x <= 17.8 and 13.5 <= y <= 24)


def draw_layers(layers, width=SIZE, height=SIZE):
    rows = []
    for py in range(height):
        row = bytearray([0])
        for px in range(width):
            # per-sample colour of the topmost layer that covers it
            acc = [0, 0, 0]
            hits = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    fx, fy = px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES
                    colour = None
                    for shape, c in layers:
                        if shape(fx, fy):
                            colour = c
                    if colour is not None:
                        hits += 1
                        for i in range(3):
                            acc[i] += colour[i]
            if hits:
                rgb = bytes(round(v / hits) for v in acc)
            else:
                rgb = bytes(3)
            row += rgb + bytes([round(255 * hits / (SAMPLES * SAMPLES))])
        rows.append(bytes(row))
    return b"".join(rows)


ICONS = {
    "paths": [(folder, DARK), (folder_front, ORANGE)],
    "settings": [(gear, DARK), (lambda x, y: in_circle(x, y, 16, 16, 3), ORANGE)],
    "system": [(chip, DARK), (chip_core, ORANGE)],
    "bandwidth": [(gauge, DARK), (needle, ORANGE)],
    "proxy": [(globe, DARK), (lambda x, y: in_circle(x, y, 24, 24, 5), ORANGE),
              (lambda x, y: in_circle(x, y, 24, 24, 2), WHITE)],
    "about": [(info_disc, ORANGE), (info_letter, WHITE)],
}

if __name__ == "__main__":
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "prefsicons")
    os.makedirs(out, exist_ok=True)
    for name, layers in ICONS.items():
        with open(os.path.join(out, name + ".png"), "wb") as f:
            f.write(png(draw_layers(layers)))
