#!/usr/bin/env python3
"""Draws the video processing core's toolbar strip, bitmaps/102.png: five 16 x 16 pictures side by
side (create project, open project, save project, pause, run) on magenta, the colour the toolbar
treats as transparent. Only the standard library is used; run it again after changing a picture."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from pixelart import GREEN, INK, PAPER, canvas, frame, rect, write_strip  # noqa: E402

FILM = (70, 90, 140)
FOLDER = (230, 180, 60)
DISK = (60, 100, 170)
AMBER = (210, 120, 20)


def film_sheet(img):
    """A page with a strip of film on it: the project."""
    rect(img, 2, 1, 12, 14, PAPER)
    frame(img, 2, 1, 12, 14, INK)
    rect(img, 4, 5, 10, 10, FILM)
    for y in (5, 7, 9):
        img[y][4] = PAPER
        img[y][10] = PAPER


def create_icon():
    img = canvas()
    film_sheet(img)
    # A green plus in the corner.
    rect(img, 11, 9, 15, 11, GREEN)
    rect(img, 12, 8, 14, 12, GREEN)
    rect(img, 12, 10, 14, 10, GREEN)
    rect(img, 11, 10, 15, 10, PAPER)
    rect(img, 13, 8, 13, 12, PAPER)
    return img


def open_icon():
    img = canvas()
    # A folder with its flap open.
    rect(img, 1, 4, 6, 5, FOLDER)
    rect(img, 1, 5, 13, 13, FOLDER)
    frame(img, 1, 5, 13, 13, INK)
    for i in range(7):
        rect(img, 3 + i, 8 + (i // 3), 15 - (i // 2), 8 + (i // 3), (250, 210, 110))
    rect(img, 4, 7, 9, 9, FILM)
    return img


def save_icon():
    img = canvas()
    # A floppy disk.
    rect(img, 1, 1, 14, 14, DISK)
    frame(img, 1, 1, 14, 14, INK)
    rect(img, 4, 2, 11, 6, PAPER)
    rect(img, 9, 3, 10, 5, INK)
    rect(img, 3, 9, 12, 14, (220, 220, 220))
    rect(img, 5, 11, 10, 11, INK)
    return img


def pause_icon():
    img = canvas()
    rect(img, 4, 3, 6, 12, AMBER)
    rect(img, 9, 3, 11, 12, AMBER)
    frame(img, 4, 3, 6, 12, INK)
    frame(img, 9, 3, 11, 12, INK)
    return img


def run_icon():
    img = canvas()
    # A triangle pointing right.
    for y in range(2, 14):
        half = min(y - 2, 13 - y)
        rect(img, 4, y, 4 + half * 2, y, GREEN)
        img[y][4] = INK
        img[y][4 + half * 2] = INK
    return img


def main():
    icons = [create_icon(), open_icon(), save_icon(), pause_icon(), run_icon()]
    here = os.path.dirname(os.path.abspath(__file__))
    write_strip(os.path.join(here, "bitmaps", "102.png"), icons)


if __name__ == "__main__":
    main()
