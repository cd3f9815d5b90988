"""The video host shows the first frame of a video in its view, F5 plays it (two screenshots a
second apart differ in the picture), F5 pauses it, and dragging the position slider with the mouse
seeks."""

import os
import re
import subprocess

import pyatspi

from kvtest import ScenarioFailed, check, png_pixel, wait_for, xdotool


def positions(t):
    return [int(m) for m in re.findall(r"videohost: state running=\d open=1 position=(-?\d+)",
                                       "\n".join(t.trace_texts()))]


def picture_samples(path, box):
    """Pixels on a 5 x 5 grid inside the view's box (screen coordinates), from a crop of the
    screenshot (decoding the whole screen once per pixel would take seconds)."""
    crop = path[:-4] + "-view.png"
    subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (box.width, box.height, box.x, box.y),
                    "+repage", "png24:" + crop], check=True)
    return [png_pixel(crop, box.width * i // 6, box.height * j // 6)
            for j in range(1, 6) for i in range(1, 6)]


def run(t):
    video = os.path.join(t.folder, "demo.avi")
    subprocess.run([os.path.join(t.build, "bin", "kelvora-demovideo"), "--width", "320",
                    "--height", "240", "--seconds", "40", video], check=True,
                   stdout=subprocess.DEVNULL)
    t.start(video, program="kelvora-videohost",
            companions=("GUICoreRC.rcc", "VideoPCRC.rcc", "default.up"))
    t.find("Kelvora Video Host", "frame")
    t.wait_trace("videohost: project opened with 1000 frames at 25 fps")
    view = t.find("Video View")
    box = view.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    check(box.width > 100 and box.height > 100, "the view is too small")

    # The first frame is painted: the demo picture is not the idle picture's white nor the
    # window's gray everywhere.
    def first_frame():
        shot = t.screenshot("first-frame")
        samples = picture_samples(shot, box)
        return len(set(samples)) > 3 and shot
    wait_for(first_frame, "the first frame in the view")

    t.focus_window("Kelvora Video Host")
    t.key("F5")
    t.wait_trace("videohost: state running=1")
    before = picture_samples(t.screenshot("playing-a"), box)

    # A second of a 25 fps video later the tremor has moved the picture.
    def moved():
        after = picture_samples(t.screenshot("playing-b"), box)
        return after != before
    wait_for(moved, "the picture to change while playing", timeout=10)

    t.key("F5")
    t.wait_trace("videohost: state running=0")

    # Drag the slider's knob from where it is to a quarter of the slider's length away from the
    # middle, on the other side.
    slider = t.find("Position", "slider")
    bar = slider.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    y = bar.y + bar.height // 2
    paused_at = positions(t)[-1]
    target = 750 if paused_at < 500 else 250
    start = len(positions(t))
    knob = bar.x + 6 + (bar.width - 12) * paused_at // 1000
    xdotool("mousemove", "--sync", knob, y)
    xdotool("mousedown", 1)
    for step in range(1, 11):
        goal = bar.x + 6 + (bar.width - 12) * target // 1000
        xdotool("mousemove", "--sync", knob + (goal - knob) * step // 10, y)
    xdotool("mouseup", 1)
    wait_for(lambda: any(abs(p - target) <= 60 for p in positions(t)[start:]),
             "a seek near frame %d" % target)
    t.screenshot("after-drag")

    t.key("shift+Escape")
    code = t.wait_exit()
    if code != 0:
        raise ScenarioFailed("exit code %d" % code)
