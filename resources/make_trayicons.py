#!/usr/bin/env python3
"""Draws the tray icons (32x32 RGBA PNGs) into resources/trayicons/.

The client's mark is a ring with a tail (a "Q"); the states add a coloured sign
inside or beside it. Shapes and PNG writing come from make_menuicons.py, the layered
drawing (the later layer on top) from make_prefsicons.py. Standard library only.
Run it again after changing a shape; the PNGs are kept in the repository.
"""
import math
import os
import sys

sys.dont_write_bytecode = True
from make_menuicons import ORANGE, GRAY, RED, in_circle, in_polygon, near_segment, png
from make_prefsicons import WHITE, draw_layers, ring

CENTRE = 15.0


def mark(x, y):
    return ring(x, y, CENTRE, CENTRE, 12.5, 8.5) or near_segment(x, y, 22, 22, 29, 29, 2.4)


def play(x, y):
    return in_polygon(x, y, [(12, 9.5), (21, 15), (12, 20.5)])


def arrow_down(x, y):
    return in_polygon(x, y, [(15, 22), (21, 15), (17.5, 15), (17.5, 8), (12.5, 8), (12.5, 15), (9, 15)])


def quarter(k):
    """The k-th quarter of the ring (clockwise from the top), for the activity frames."""
    def shape(x, y):
        if not ring(x, y, CENTRE, CENTRE, 13.5, 7.5):
            return False
        angle = math.degrees(math.atan2(x - CENTRE, CENTRE - y)) % 360
        return k * 90 <= angle < (k + 1) * 90
    return shape


def badge(x, y):
    return in_circle(x, y, 24, 8, 7.5)


def exclamation(x, y):
    return (near_segment(x, y, 24, 3.8, 24, 9, 1.5)) or in_circle(x, y, 24, 12.3, 1.5)


ICONS = {
    "quilmpeskicon_weiss": [(mark, WHITE)],
    "quilmpeskicon_weiss_grau": [(mark, GRAY)],
    "quilmpesk-render-active": [(mark, WHITE), (play, ORANGE)],
    "quilmpesk-download-active": [(mark, WHITE), (arrow_down, ORANGE)],
    "quilmpesk-download-error": [(mark, WHITE), (badge, RED), (exclamation, WHITE)],
}
for k in range(4):
    ICONS["quilmpesk-download-active-%d" % (k + 1)] = [(mark, WHITE), (quarter(k), ORANGE), (arrow_down, ORANGE)]

if __name__ == "__main__":
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "trayicons")
    os.makedirs(out, exist_ok=True)
    for name, layers in ICONS.items():
        with open(os.path.join(out, name + ".png"), "wb") as f:
            f.write(png(draw_layers(layers)))
