#!/usr/bin/env python3
"""Draws the GUI core's toolbar strips: bitmaps/201.png (profile manager: new, copy, delete,
import, export, reload, load) and bitmaps/202.png (commands manager: reset all, reset one), each
a row of 16 x 16 pictures on magenta, the colour the toolbar treats as transparent. Only the
standard library is used; run it again after changing a picture."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from pixelart import GREEN, INK, MAGENTA, PAPER, canvas, frame, rect, write_strip  # noqa: E402

BLUE = (60, 100, 170)
RED = (200, 50, 40)
AMBER = (210, 140, 30)


def person(img, colour):
    rect(img, 6, 2, 9, 5, colour)
    rect(img, 4, 7, 11, 13, colour)


def arrow_right(img, y, colour):
    rect(img, 3, y, 10, y + 1, colour)
    for i in range(4):
        rect(img, 10 + i, y - 3 + i, 10 + i, y + 4 - i, colour)


def arrow_left(img, y, colour):
    rect(img, 5, y, 12, y + 1, colour)
    for i in range(4):
        rect(img, 5 - i, y - 3 + i, 5 - i, y + 4 - i, colour)


def plus(img, colour):
    rect(img, 11, 9, 11, 15, colour)
    rect(img, 8, 12, 14, 12, colour)


def cross(img, colour):
    for i in range(7):
        img[8 + i][8 + i] = colour
        img[8 + i][14 - i] = colour


def profile_new():
    img = canvas(); person(img, BLUE); plus(img, GREEN); return img


def profile_copy():
    img = canvas(); frame(img, 1, 1, 9, 10, INK); rect(img, 6, 5, 14, 14, PAPER)
    frame(img, 6, 5, 14, 14, BLUE); return img


def profile_delete():
    img = canvas(); person(img, BLUE); cross(img, RED); return img


def profile_import():
    img = canvas(); frame(img, 8, 1, 14, 14, INK); arrow_right(img, 7, GREEN); return img


def profile_export():
    img = canvas(); frame(img, 1, 1, 7, 14, INK); arrow_right(img, 7, AMBER); return img


def profile_reload():
    img = canvas(); frame(img, 3, 3, 12, 12, GREEN); rect(img, 10, 1, 14, 5, MAGENTA)
    rect(img, 12, 1, 12, 5, GREEN); rect(img, 10, 5, 14, 5, GREEN); return img


def profile_load():
    img = canvas(); person(img, BLUE); arrow_left(img, 12, GREEN); return img


def reset_all():
    img = canvas(); rect(img, 2, 2, 13, 4, INK); rect(img, 2, 7, 13, 9, INK); rect(img, 2, 12, 13, 14, INK)
    cross(img, RED); return img


def reset_one():
    img = canvas(); rect(img, 2, 7, 13, 9, INK); cross(img, RED); return img


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    write_strip(os.path.join(here, "bitmaps", "201.png"),
                [profile_new(), profile_copy(), profile_delete(), profile_import(), profile_export(),
                 profile_reload(), profile_load()])
    write_strip(os.path.join(here, "bitmaps", "202.png"), [reset_all(), reset_one()])
