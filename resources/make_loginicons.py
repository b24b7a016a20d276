#!/usr/bin/env python3
"""Draws the login window's images (RGBA PNGs of their own sizes) into resources/loginicons/.

The field icons, the remember slider in its two states, the close cross and the grey
logo. Shapes and drawing come from make_menuicons.py and make_prefsicons.py (point
tests, 4x4 supersampling, later layers on top), here at sizes other than 32x32.
Run it again after changing a shape; the PNGs are kept in the repository.
"""
import os
import sys

sys.dont_write_bytecode = True
from make_menuicons import GRAY, ORANGE, in_circle, near_segment, png
from make_prefsicons import WHITE, draw_layers, ring

LIGHT = (0xC8, 0xC8, 0xC8)
TRACK_OFF = (0x5A, 0x5D, 0x60)
LOGO = (0x6E, 0x6E, 0x6E)


def person(x, y):
    head = in_circle(x, y, 12, 8, 4.2)
    shoulders = in_circle(x, y, 12, 22, 8) and y <= 20
    return head or shoulders


def lock_body(x, y):
    return 5 <= x <= 19 and 10.5 <= y <= 21


def lock_shackle(x, y):
    return ring(x, y, 12, 10, 5.5, 3.5) and y <= 10.5


def keyhole(x, y):
    return in_circle(x, y, 12, 14.5, 1.8) or (11.2 <= x <= 12.8 and 14.5 <= y <= 18.5)


def track(x, y):
    # a pill of 44 x 22 with 2 px to spare on each side
    return in_circle(x, y, 12, 11, 9) or in_circle(x, y, 32, 11, 9) or (12 <= x <= 32 and 2 <= y <= 20)


def knob(cx):
    return lambda x, y: in_circle(x, y, cx, 11, 7)


def cross(x, y):
    return near_segment(x, y, 5, 5, 15, 15, 1.6) or near_segment(x, y, 15, 5, 5, 15, 1.6)


def logo_mark(x, y):
    # the tray mark (a ring with a tail) at four and a half times its size
    return ring(x, y, 64, 60, 50, 34) or near_segment(x, y, 95, 92, 122, 119, 9)


IMAGES = {
    "username2": (24, 24, [(person, GRAY)]),
    "password2": (24, 24, [(lock_shackle, GRAY), (lock_body, GRAY), (keyhole, WHITE)]),
    "checkboxslider2_on": (44, 22, [(track, ORANGE), (knob(32), WHITE)]),
    "checkboxslider2_off": (44, 22, [(track, TRACK_OFF), (knob(12), LIGHT)]),
    "closex": (20, 20, [(lambda x, y: in_circle(x, y, 10, 10, 9.5), (0x2B, 0x2B, 0x2B)), (cross, GRAY)]),
    "logologingrau": (128, 128, [(logo_mark, LOGO)]),
}

if __name__ == "__main__":
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "loginicons")
    os.makedirs(out, exist_ok=True)
    for name, (width, height, layers) in IMAGES.items():
        with open(os.path.join(out, name + ".png"), "wb") as f:
            f.write(png(draw_layers(layers, width, height), width, height))
