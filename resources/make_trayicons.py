#!/usr/bin/env python3
"""Draws the tray icons (32x32 RGBA PNGs) into resources/trayicons/.

The client's mark is a ring with a tail (a "Q"); the states add a coloured sign
inside or beside it. Shapes and PNG writing come from make_menuicons.py; here a
pixel takes the colour of the last layer that covers it. Standard library only.
Run it again after changing a shape; the PNGs are kept in the repository.
"""
import math
import os

from make_menuicons import SAMPLES, SIZE, ORANGE, GRAY, RED, in_circle, in_polygon, near_segment, png

WHITE = (0xFF, 0xFF, 0xFF)
CENTRE = 15.0


def mark(x, y):
    ring = in_circle(x, y, CENTRE, CENTRE, 12.5) and not in_circle(x, y, CENTRE, CENTRE, 8.5)
    return ring or near_segment(x, y, 22, 22, 29, 29, 2.4)


def play(x, y):
    return in_polygon(x, y, [(12, 9.5), (21, 15), (12, 20.5)])


def arrow_down(x, y):
    return in_polygon(x, y, [(15, 22), (21, 15), (17.5, 15), (17.5, 8), (12.5, 8), (12.5, 15), (9, 15)])


def quarter(k):
    """The k-th quarter of the ring (clockwise from the top), for the activity frames."""
    def shape(x, y):
        if not (in_circle(x, y, CENTRE, CENTRE, 13.5) and not in_circle(x, y, CENTRE, CENTRE, 7.5)):
            return False
        angle = math.degrees(math.atan2(x - CENTRE, CENTRE - y)) % 360
        return k * 90 <= angle < (k + 1) * 90
    return shape


def badge(x, y):
    return in_circle(x, y, 24, 8, 7.5)


def exclamation(x, y):
    return (near_segment(x, y, 24, 3.8, 24, 9, 1.5)) or in_circle(x, y, 24, 12.3, 1.5)


def draw_layers(layers):
    rows = []
    for py in range(SIZE):
        row = bytearray([0])
        for px in range(SIZE):
            r = g = b = hits = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x, y = px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES
                    colour = None
                    for shape, c in layers:
                        if shape(x, y):
                            colour = c
                    if colour:
                        r, g, b, hits = r + colour[0], g + colour[1], b + colour[2], hits + 1
            if hits:
                row += bytes((round(r / hits), round(g / hits), round(b / hits), round(255 * hits / SAMPLES ** 2)))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return b"".join(rows)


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
