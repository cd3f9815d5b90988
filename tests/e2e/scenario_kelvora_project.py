"""A project remembers the analysis: in `kelvora VIDEO` a click places the area, File > Save
Project... saves the project through its dialog and the program exits; `kelvora PROJECT.vp` then
opens the video with the area already placed, so F5 alone plays to the summary page, and the
bitmap of the summary is saved through File > Save Results to Bitmap... and its dialog."""

import os
import subprocess

from kvtest import check, wait_for, xdotool


def click_hand(t):
    view = t.find("Video", showing=True)
    box = view.queryComponent().getExtents(0)
    # The hand is in the middle of the picture; the position slider runs along the view's bottom.
    xdotool("mousemove", "--sync", box.x + box.width // 2, box.y + (box.height - 24) // 2)
    xdotool("click", 1)


def save_through_dialog(t, menu_path, dialog, path):
    t.focus_window("Kelvora")
    t.choose(*menu_path)
    t.find(dialog, "dialog")
    t.type(path)
    t.key("Return")
    wait_for(lambda: os.path.exists(path) and os.path.getsize(path) > 0, path)


def run(t):
    video = os.path.join(t.folder, "hand.avi")
    subprocess.run([os.path.join(t.build, "bin", "kelvora-demovideo"), "--width", "320",
                    "--height", "240", "--seconds", "6", video], check=True,
                   stdout=subprocess.DEVNULL)
    companions = ("GUICoreRC.rcc", "VideoPCRC.rcc", "default.up")
    t.start(video, program="kelvora", companions=companions)
    t.find("Kelvora", "frame")
    t.wait_trace("from the command line")
    click_hand(t)
    project = os.path.join(t.folder, "hand.vp")
    save_through_dialog(t, ("File", "Save Project..."), "Save Video Project File", project)
    t.focus_window("Kelvora")
    t.key("shift+Escape")
    check(t.wait_exit() == 0, "exit code is not 0 after saving the project")

    t.start(project, program="kelvora", companions=companions)
    t.find("Kelvora", "frame")
    t.wait_trace("Analysis settings restored from the project: area 10 x 10 %, placed")
    t.focus_window("Kelvora")
    t.key("F5")
    t.wait_trace("the results are ready to save", timeout=90)
    t.screenshot("summary-from-project")
    bitmap = os.path.join(t.folder, "summary.bmp")
    save_through_dialog(t, ("File", "Save Results to Bitmap..."), "Save Results to Bitmap", bitmap)
    with open(bitmap, "rb") as f:
        check(f.read(2) == b"BM", "the summary is not a bitmap")
    check(os.path.getsize(bitmap) == 54 + 320 * 3 * 240, "the bitmap has the wrong size")
    check(not t.errors(), "errors in the trace log: %r" % t.errors())
    t.focus_window("Kelvora")
    t.key("shift+Escape")
    check(t.wait_exit() == 0, "exit code is not 0")
